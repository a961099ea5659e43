#include "os/state_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

uint32_t Fnv1a32(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::filesystem::path StateRoot() {
  // Read on every call: tests switch roots within one process.
  std::filesystem::path root = std::filesystem::absolute(ConfiguredRoot()).lexically_normal();
  if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();
  detail::MakeDirectories(root);
  return root;
}

std::string ObjectNamePrefix() {
  std::filesystem::path root = StateRoot();
  std::error_code ec;
  // Two spellings of one folder (symbolic links) share their objects.
  std::filesystem::path canonical = std::filesystem::canonical(root, ec);
  if (ec) canonical = root;
  char text[64];
  std::snprintf(text, sizeof text, "/rmc7300.%u.%08x.", static_cast<unsigned>(getuid()),
                Fnv1a32(canonical.string()));
  return text;
}

}  // namespace os
