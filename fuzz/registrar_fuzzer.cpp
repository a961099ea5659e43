// Registrar scripts: any text is registered and unregistered, or refused with
// an error, without crashing or running off the stack. The registry lives in
// a temporary state root of its own, emptied after every input.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "com/registrar.h"
#include "fuzz_check.h"
#include "os/state_root.h"

namespace {

std::filesystem::path& Root() {
  static std::filesystem::path root;
  return root;
}

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(Root(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "rmc7300-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  Root() = pattern;
  ::setenv("RMC7300_ROOT", pattern.c_str(), 1);
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(fuzz::Text(data, size));
  const com::RegistrarVariables variables{{"MODULE", "/usr/lib/rmc7300/libZelBase.so"}, {"NAME", "it's a \"name\""}};
  const HRESULT registered = com::RegisterScript(script, variables);
  const HRESULT unregistered = com::UnregisterScript(script, variables);
  // A script that parses for one parses for the other.
  FUZZ_CHECK((registered == E_FAIL) == (unregistered == E_FAIL));
  std::error_code ec;
  std::filesystem::remove_all(Root() / "registry", ec);
  return 0;
}
