#include "os/state_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "file_util.h"

namespace os {
namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::filesystem::path ConfiguredRoot() {
  if (const char* root = std::getenv("RMC7300_ROOT"); root && *root) return root;
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    return std::filesystem::path(data) / "rmc7300";
  }
  return HomeFolder() / ".local" / "share" / "rmc7300";
}

}  // namespace

std::filesystem::path StateRoot() {
  // Read on every call: tests switch roots within one process.
  std::filesystem::path root = std::filesystem::absolute(ConfiguredRoot()).lexically_normal();
  if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();
  detail::MakeDirectories(root);
  return root;
}

std::filesystem::path NamedObjectFolder() {
  return StateRoot() / ("objects." + std::to_string(static_cast<unsigned>(::geteuid())));
}

}  // namespace os
