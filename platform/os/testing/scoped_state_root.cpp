/*
 * Implements the temporary state root for tests and the helpers around it. The constructor makes a
 * unique folder below the temp folder and points RMC7300_ROOT at it. It can seed the folder from
 * the build tree's state through CopyFromBuildState, which reads BuildStateFolder. The destructor
 * removes the folder and restores the variable. RootRefusals offers ways to make a folder
 * unacceptable as a root, and one of them relies on NobodyUid.
 */
#include "os/testing/scoped_state_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/known_folders.h"

namespace os::testing {

std::filesystem::path BuildStateFolder() {
  const char* build = std::getenv("RMC7300_BUILD_DIR");
  // An unset or empty variable gives an empty path, which CopyFromBuildState treats as having no
  // build state.
  if (!build || !*build) return {};
  return std::filesystem::path(build) / "state";
}

ScopedStateRoot::ScopedStateRoot(bool copyBuildRegistry) {
  std::string pattern = (TempFolder() / "rmc7300-test-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp replaces the XXXXXX in place, hence the writable, null-terminated copy of the pattern.
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary state root below " + pattern);
  path_ = name.data();
  if (const char* previous = std::getenv("RMC7300_ROOT")) previousRoot_ = previous;
  ::setenv("RMC7300_ROOT", path_.c_str(), 1);
  // A missing registry only prints a warning; the empty root is still set up and usable.
  if (copyBuildRegistry && !CopyFromBuildState("registry")) {
    std::fprintf(stderr, "ScopedStateRoot: no build registry at %s/registry\n", BuildStateFolder().c_str());
  }
}

ScopedStateRoot::~ScopedStateRoot() {
  // The named objects live in the root too, and go with it.
  std::error_code ec;
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
  if (previousRoot_) {
    ::setenv("RMC7300_ROOT", previousRoot_->c_str(), 1);
  } else {
    ::unsetenv("RMC7300_ROOT");
  }
}

bool ScopedStateRoot::CopyFromBuildState(std::string_view relativeFolder) {
  std::filesystem::path source = BuildStateFolder() / relativeFolder;
  std::error_code ec;
  if (BuildStateFolder().empty() || !std::filesystem::is_directory(source, ec)) return false;
  std::filesystem::path target = path_ / relativeFolder;
  std::filesystem::create_directories(target, ec);
  // Only a failed file copy returns early; any other error counts only if ec still holds it when
  // the loop ends.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source, ec)) {
    std::filesystem::path relative = std::filesystem::relative(entry.path(), source, ec);
    if (entry.is_directory()) {
      std::filesystem::create_directories(target / relative, ec);
    } else if (entry.path().extension() != ".lock") {  // lock files belong to the build tree's writers
      std::filesystem::copy_file(entry.path(), target / relative, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return false;
    }
  }
  return !ec;
}

std::optional<uid_t> NobodyUid() {
  // Only a superuser can chown a folder to another user, so any other caller gets nothing.
  if (::geteuid() != 0) return std::nullopt;
  const passwd* pw = ::getpwnam("nobody");
  if (!pw) return std::nullopt;
  return pw->pw_uid;
}

const std::vector<RootRefusal>& RootRefusals() {
  static const std::vector<RootRefusal> refusals = {
      {"others can write it", [](const std::filesystem::path& f) { return ::chmod(f.c_str(), 0777) == 0; },
       "can be written by other users"},
      {"another user owns it",
       [](const std::filesystem::path& f) {
         const auto nobody = NobodyUid();
         return nobody && ::chown(f.c_str(), *nobody, static_cast<gid_t>(-1)) == 0;
       },
       "belongs to user"},
  };
  return refusals;
}

}  // namespace os::testing
