#include "os/state_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "file_util.h"

namespace os {

std::string StateFolderRefusal(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
  if (st.st_uid != ::geteuid()) {
    return folder.string() + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(::geteuid()) + ")";
  }
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid())) {
    return folder.string() + " can be written by other users";
  }
  return {};
}

namespace detail {

std::filesystem::path UsableStateFolder(const std::filesystem::path& folder) {
  // Below /dev/null nothing can be opened or created: a refused folder maps there.
  const std::filesystem::path refusedBase = "/dev/null";
  if (folder.string().starts_with(refusedBase.string() + "/")) return folder;  // below a refused root
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) return folder;
  const std::string refusal = StateFolderRefusal(folder);
  if (refusal.empty()) return folder;
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard lock(mutex);
    if (reported.insert(folder.string()).second) {
      std::fprintf(stderr, "rmc7300: state refused: %s; nothing is read or written there\n", refusal.c_str());
    }
  }
  return refusedBase / folder.relative_path();
}

}  // namespace detail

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
  return detail::UsableStateFolder(root);
}

std::filesystem::path ObjectFolderOf(const std::filesystem::path& root) {
  return root / ("objects." + std::to_string(static_cast<unsigned>(::geteuid())));
}

// The root and object folder of the last root value seen. The setting is read
// on every call (tests switch roots within one process); the folders are
// resolved, and the root made, once for each value it takes.
struct Roots {
  std::filesystem::path root;
  std::filesystem::path objects;
};

Roots CurrentRoots() {
  static std::mutex mutex;
  static std::string lastConfigured;
  static Roots last;
  std::filesystem::path configured = ConfiguredRoot();
  // A relative setting names another folder once the working folder changes.
  if (configured.is_relative()) {
    std::filesystem::path root = ResolveRoot(configured);
    return {root, ObjectFolderOf(root)};
  }
  std::lock_guard lock(mutex);
  if (last.root.empty() || configured.native() != lastConfigured) {
    last.root = ResolveRoot(configured);
    last.objects = ObjectFolderOf(last.root);
    lastConfigured = configured.native();
  }
  return last;
}

}  // namespace

std::filesystem::path StateRoot() { return CurrentRoots().root; }

std::filesystem::path NamedObjectFolder() { return CurrentRoots().objects; }

}  // namespace os
