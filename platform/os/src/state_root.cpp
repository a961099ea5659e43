#include "os/state_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>

#include "file_util.h"
#include "state_roots.h"

namespace os {

namespace detail {

std::string FolderRefusal(const struct stat& st, const std::string& name, bool superuserAccepted) {
  if (!S_ISDIR(st.st_mode)) return name + " is not a folder";
  if (st.st_uid != ::geteuid() && !(superuserAccepted && st.st_uid == 0)) {
    return name + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(::geteuid()) + ")";
  }
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid())) {
    return name + " can be written by other users";
  }
  return {};
}

}  // namespace detail

std::string StateFolderRefusal(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
  return detail::FolderRefusal(st, folder.string(), false);
}

namespace {

// Below /dev/null nothing can be opened or created: a refused folder maps there.
const std::filesystem::path kRefusedBase = "/dev/null";

bool BelowRefusedBase(const std::filesystem::path& path) {
  return path.string().starts_with(kRefusedBase.string() + "/");
}

// The folders refused in this process and why, by the path they were asked for.
struct Refusals {
  std::mutex mutex;
  std::map<std::string, std::string> reasons;
};

Refusals& RefusedFolders() {
  static Refusals refusals;
  return refusals;
}

std::string RefusalSentence(const std::string& reason) {
  return "State refused: " + reason + "; nothing is read or written there.";
}

}  // namespace

namespace detail {

std::filesystem::path UsableStateFolder(const std::filesystem::path& folder) {
  if (BelowRefusedBase(folder)) return folder;  // below a refused root
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) return folder;
  const std::string refusal = StateFolderRefusal(folder);
  Refusals& refused = RefusedFolders();
  std::lock_guard lock(refused.mutex);
  if (refusal.empty()) {
    refused.reasons.erase(folder.string());
    return folder;
  }
  const auto [it, first] = refused.reasons.insert_or_assign(folder.string(), refusal);
  if (first) std::fprintf(stderr, "rmc7300: %s\n", RefusalSentence(refusal).c_str());
  return kRefusedBase / folder.relative_path();
}

}  // namespace detail

std::string StateRefusal(const std::filesystem::path& path) {
  if (!BelowRefusedBase(path)) return {};
  const std::filesystem::path asked = "/" / path.lexically_relative(kRefusedBase);
  Refusals& refused = RefusedFolders();
  std::lock_guard lock(refused.mutex);
  // The deepest refused folder that holds the path.
  for (std::filesystem::path folder = asked; folder.has_relative_path(); folder = folder.parent_path()) {
    if (auto it = refused.reasons.find(folder.string()); it != refused.reasons.end()) return RefusalSentence(it->second);
  }
  return {};
}

namespace {

// The setting that names the root, as the environment holds it now: the
// variable that decides and its text, before any path is made of it. Null
// text when the root comes from the password database.
struct RawSetting {
  enum class Source { Root, XdgDataHome, Home, PasswordDatabase } source = Source::Root;
  const char* text = nullptr;
};

RawSetting CurrentSetting() {
  using Source = RawSetting::Source;
  if (const char* root = std::getenv("RMC7300_ROOT"); root && *root) return {Source::Root, root};
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return {Source::XdgDataHome, data};
  if (const char* home = std::getenv("HOME"); home && *home) return {Source::Home, home};
  return {Source::PasswordDatabase, nullptr};
}

std::filesystem::path ConfiguredRoot(const RawSetting& setting) {
  switch (setting.source) {
    case RawSetting::Source::Root:
      return setting.text;
    case RawSetting::Source::XdgDataHome:
      return std::filesystem::path(setting.text) / "rmc7300";
    case RawSetting::Source::Home:
      return std::filesystem::path(setting.text) / ".local" / "share" / "rmc7300";
    case RawSetting::Source::PasswordDatabase:
      break;
  }
  const passwd* pw = getpwuid(getuid());
  const std::filesystem::path home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
  return home / ".local" / "share" / "rmc7300";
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

}  // namespace

namespace detail {

// The root and object folder of the last root value seen. The setting is read
// on every call (tests switch roots within one process) and compared as the
// raw text first, so an unchanged setting costs no path at all; the folders
// are resolved, and the root made, once for each value it takes.
std::shared_ptr<const StateRoots> CurrentStateRoots() {
  static std::mutex mutex;
  static std::optional<RawSetting::Source> lastSource;  // none: the last setting is looked at again
  static std::string lastText;
  static std::string lastConfigured;
  static std::shared_ptr<const StateRoots> last;
  const RawSetting setting = CurrentSetting();
  // A relative setting names another folder once the working folder changes;
  // the password database is asked again each time, as before.
  const bool cachable =
      setting.text != nullptr && (setting.source == RawSetting::Source::XdgDataHome || setting.text[0] == '/');
  std::lock_guard lock(mutex);
  if (cachable && last && setting.source == lastSource && lastText == setting.text) return last;
  const std::filesystem::path configured = ConfiguredRoot(setting);
  if (configured.is_relative()) {
    std::filesystem::path root = ResolveRoot(configured);
    std::filesystem::path objects = ObjectFolderOf(root);
    return std::make_shared<const StateRoots>(StateRoots{std::move(root), std::move(objects)});
  }
  if (!last || configured.native() != lastConfigured) {
    std::filesystem::path root = ResolveRoot(configured);
    std::filesystem::path objects = ObjectFolderOf(root);
    last = std::make_shared<const StateRoots>(StateRoots{std::move(root), std::move(objects)});
    lastConfigured = configured.native();
  }
  lastSource = cachable ? std::optional(setting.source) : std::nullopt;
  if (cachable) lastText = setting.text;
  return last;
}

}  // namespace detail

std::filesystem::path StateRoot() { return detail::CurrentStateRoots()->root; }

std::filesystem::path NamedObjectFolder() { return detail::CurrentStateRoots()->objects; }

}  // namespace os
