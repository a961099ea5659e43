/*
 * Resolves the folders the program uses: data folders under the state root, created on demand, the
 * running executable's folder, the folder of the shared object that holds a given address, and the
 * temporary folder. Executable lookups read the /proc/self/exe link and give an empty path when it
 * cannot be read.
 */
#include "os/known_folders.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "file_util.h"
#include "os/state_root.h"

namespace os {
namespace {

std::filesystem::path DataFolder(const char* name) {
  std::filesystem::path folder = StateRoot() / name;
  detail::MakeDirectories(folder);
  return detail::UsableStateFolder(folder);
}

// When weakly_canonical fails, the path as given is used, so an unresolvable file still yields its
// lexical parent.
std::filesystem::path FolderOfFile(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(file, ec);
  return (ec ? file : resolved).parent_path();
}

}  // namespace

std::filesystem::path CommonAppData() { return DataFolder("ProgramData"); }

std::filesystem::path LocalAppData() { return DataFolder("LocalAppData"); }

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path LibraryFolder(const void* addressInLibrary) {
  Dl_info info {};
  // A null address, or one dladdr cannot map to a named file, gives an empty path.
  if (!addressInLibrary || ::dladdr(addressInLibrary, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::filesystem::path file = info.dli_fname;
  // The main program is reported by the name it was started with, which may be relative.
  if (file.is_relative()) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.filename() == file.filename()) return exe.parent_path();
  }
  return FolderOfFile(file);
}

std::filesystem::path TempFolder() {
  // Only an absolute TMPDIR that names an existing directory is used; anything else falls back to
  // /tmp.
  if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') {
    struct stat st {};
    if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return std::filesystem::path(tmp).lexically_normal();
  }
  return "/tmp";
}

}  // namespace os
