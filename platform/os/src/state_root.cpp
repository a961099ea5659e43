#include "os/state_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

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

// The folder a configured root names, made (mode 0700) when missing. Every
// check of a root belongs here: it runs once for each root value.
std::filesystem::path ResolveRoot(const std::filesystem::path& configured) {
  std::filesystem::path root = std::filesystem::absolute(configured).lexically_normal();
  if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();
  detail::MakeDirectories(root);
  return root;
}

}  // namespace

std::filesystem::path StateRoot() {
  // The setting is read on every call (tests switch roots within one
  // process); the folder is resolved and made once for each value it takes.
  static std::mutex mutex;
  static std::string lastConfigured;
  static std::filesystem::path lastRoot;
  std::filesystem::path configured = ConfiguredRoot();
  std::lock_guard lock(mutex);
  // A relative setting names another folder once the working folder changes.
  if (configured.is_relative()) return ResolveRoot(configured);
  if (lastRoot.empty() || configured.native() != lastConfigured) {
    lastRoot = ResolveRoot(configured);
    lastConfigured = configured.native();
  }
  return lastRoot;
}

std::filesystem::path NamedObjectFolder() {
  return StateRoot() / ("objects." + std::to_string(static_cast<unsigned>(::geteuid())));
}

}  // namespace os
