// regsvr [/u] [/s] <library.so>: registers (or with /u unregisters) a COM
// server library by calling its DllRegisterServer (DllUnregisterServer).
// /s: no message on success. Exit code 0 only on success.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "com/activation.h"
#include "com/errorinfo.h"

namespace {

// Each failure stage has its own exit code, so a script can tell a bad command line, a load error,
// a missing entry point and a failed call apart.
enum Exit { kOk = 0, kUsage = 1, kLoadFailed = 2, kNoEntry = 3, kFailed = 4 };

// Accepts / or - followed by the letter in either case: letter - 'a' + 'A' turns 'u' into 'U'.
bool IsOption(std::string_view arg, char letter) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

int Usage() {
  std::fprintf(stderr, "usage: regsvr [/u] [/s] <library.so>\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (IsOption(arg, 'u')) {
      unregister = true;
    } else if (IsOption(arg, 's')) {
      silent = true;
    } else if (arg.size() == 2 && (arg[0] == '/' || arg[0] == '-')) {
      return Usage();  // an unknown option (a path is longer than that)
    } else if (library.empty() && !arg.empty()) {
      library = arg;
    } else {
      return Usage();
    }
  }
  if (library.empty()) return Usage();

  std::error_code ec;
  // An absolute path stops dlopen from searching the library paths for a bare file name. If
  // absolute() fails, the text is used as it was given.
  const std::filesystem::path absolute = std::filesystem::absolute(library, ec);
  const std::string path = ec ? library : absolute.lexically_normal().string();

  com::ScopedCoInitialize init;
  // RTLD_NOW resolves every symbol at load time, so unresolved symbols fail here, and RTLD_LOCAL
  // keeps the library's symbols out of the global scope.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), error ? error : "unknown error");
    return kLoadFailed;
  }
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
  if (entry == nullptr) {
    std::fprintf(stderr, "regsvr: %s has no %s\n", path.c_str(), entryName);
    return kNoEntry;
  }
  const HRESULT hr = entry();
  if (FAILED(hr)) {
    // The description comes from the error object the entry point left behind, and it is appended
    // after a colon only when it is non-empty.
    const std::string description = com::TakeErrorDescription();
    std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X%s%s\n", entryName, path.c_str(), static_cast<uint32_t>(hr),
                 description.empty() ? "" : ": ", description.c_str());
    return kFailed;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entryName, path.c_str());
  return kOk;
}
