/*
 * Keeps each registry hive as a REGEDIT4 text file in the state root's registry folder and works
 * on it as an in-memory tree of Key objects. Reads go through Snapshot, which gets the hive's
 * parsed tree from a parsed-file cache keyed by the file path. Writes go through Edit, which takes
 * a per-hive sidecar lock, parses the file afresh under it, runs a callback on the tree, then
 * formats the tree and replaces the file atomically. After writing, Edit gives the tree to the
 * cache. The public setters check names and values before locking, and their callbacks return
 * false when nothing would change, so no write happens. Failures leave text in a per-thread string
 * that LastError returns.
 */
#include "os/registry.h"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>

#include "file_util.h"
#include "os/file_lock.h"
#include "os/regular_file.h"
#include "os/state_root.h"
#include "regedit_format.h"

namespace os::reg {
namespace {

// Splits "a\b\c" into its parts; empty parts (doubled or outer separators) are skipped.
std::vector<std::string_view> SplitPath(std::string_view path) {
  // For "\a\\b\" the parts are "a" and "b". An empty path gives no parts, which Find and Create
  // treat as the key itself.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t sep = path.find('\\');
    std::string_view part = path.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return parts;
}

// Each name is both the section name given to the parser and formatter and the stem of the hive's
// file and lock file.
std::string_view HiveName(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
  }
  return "HKEY_CLASSES_ROOT";
}

std::string& LastErrorText() {
  // Per thread, so a call only reports its own failure. Snapshot and Edit clear it first.
  thread_local std::string text;
  return text;
}

// Worked out on every call, so a hive follows whatever state root is current at that moment.
std::filesystem::path RegistryFolder() { return os::detail::UsableStateFolder(StateRoot() / "registry"); }

os::detail::ParsedFileCache& Cache() {
  static os::detail::ParsedFileCache cache;
  return cache;
}

// The hive as it is on disk now (an empty key when there is no file yet).
std::shared_ptr<const Key> Snapshot(Hive hive) {
  std::string_view name = HiveName(hive);
  LastErrorText().clear();
  // The parse callback runs with the file's text. Whatever the cache writes to the error text
  // stays there for LastError.
  auto parsed = Cache().Get(
      HiveFile(hive),
      [name](std::string_view text) -> std::shared_ptr<const void> {
        return std::shared_ptr<const Key>(detail::ParseRegedit(text, name));
      },
      &LastErrorText());
  // With no parsed tree, callers share one static empty key, so lookups simply find nothing.
  if (parsed) return std::static_pointer_cast<const Key>(parsed);
  static const auto empty = std::make_shared<const Key>();
  return empty;
}

bool NamesWritable(std::string_view keyPath, std::string_view valueName) {
  // Depth counts only non-empty parts, so "a\\b" is two levels deep.
  return detail::WritableName(keyPath) && detail::WritableName(valueName) && SplitPath(keyPath).size() <= kMaxKeyDepth;
}

}  // namespace

// ---- Key ----

Key* Key::Find(std::string_view path) {
  // Forwards to the const overload so that the lookup exists only once.
  return const_cast<Key*>(static_cast<const Key*>(this)->Find(path));
}

const Key* Key::Find(std::string_view path) const {
  const Key* key = this;
  for (std::string_view part : SplitPath(path)) {
    // Names compare ignoring case, and the first child that matches wins.
    auto it = std::find_if(key->children_.begin(), key->children_.end(), [part](const std::unique_ptr<Key>& child) {
      return EqualsIgnoringCase(child->name_, part);
    });
    if (it == key->children_.end()) return nullptr;
    key = it->get();
  }
  return key;
}

Key& Key::Create(std::string_view path) {
  Key* key = this;
  for (std::string_view part : SplitPath(path)) {
    auto it = std::find_if(key->children_.begin(), key->children_.end(), [part](const std::unique_ptr<Key>& child) {
      return EqualsIgnoringCase(child->name_, part);
    });
    if (it != key->children_.end()) {
      key = it->get();
      continue;
    }
    // New children are appended, so SubKeyNames lists keys in the order they were created.
    auto child = std::make_unique<Key>();
    child->name_ = std::string(part);
    key->children_.push_back(std::move(child));
    key = key->children_.back().get();
  }
  return *key;
}

bool Key::Remove(std::string_view path) {
  std::vector<std::string_view> parts = SplitPath(path);
  // An empty path would mean this key itself, which cannot be removed from itself.
  if (parts.empty()) return false;
  Key* parent = this;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = parent->Find(parts[i]);
    if (!parent) return false;
  }
  auto& children = parent->children_;
  auto it = std::find_if(children.begin(), children.end(), [&](const std::unique_ptr<Key>& child) {
    return EqualsIgnoringCase(child->name_, parts.back());
  });
  if (it == children.end()) return false;
  // Erasing the owning pointer destroys the whole subtree with it.
  children.erase(it);
  return true;
}

const Value* Key::GetValue(std::string_view name) const {
  for (const auto& [valueName, value] : values_) {
    if (EqualsIgnoringCase(valueName, name)) return &value;
  }
  return nullptr;
}

void Key::DropKeptLines(std::string_view valueName) {
  // Kept lines tied to this value name are dropped, so the file does not carry an old unread line
  // next to a value that was just set or removed.
  std::erase_if(kept_, [valueName](const KeptLine& line) {
    return line.valueName && EqualsIgnoringCase(*line.valueName, valueName);
  });
}

void Key::SetValue(std::string_view name, Value value) {
  DropKeptLines(name);
  for (auto& [valueName, existing] : values_) {
    if (EqualsIgnoringCase(valueName, name)) {
      existing = std::move(value);  // the name keeps the case it was created with
      return;
    }
  }
  values_.emplace_back(std::string(name), std::move(value));
}

bool Key::RemoveValue(std::string_view name) {
  DropKeptLines(name);
  auto it = std::find_if(values_.begin(), values_.end(),
                         [name](const auto& entry) { return EqualsIgnoringCase(entry.first, name); });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

std::vector<std::string> Key::SubKeyNames() const {
  std::vector<std::string> names;
  names.reserve(children_.size());
  for (const auto& child : children_) names.push_back(child->name_);
  return names;
}

std::vector<std::string> Key::ValueNames() const {
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (const auto& entry : values_) names.push_back(entry.first);
  return names;
}

// Kept lines count, so a key holding only lines the parser could not read is not empty.
bool Key::Empty() const { return values_.empty() && children_.empty() && kept_.empty(); }

// ---- hives ----

std::string LastError() { return LastErrorText(); }

// For example, CurrentUser maps to HKEY_CURRENT_USER.reg in the registry folder.
std::string HiveFile(Hive hive) { return (RegistryFolder() / (std::string(HiveName(hive)) + ".reg")).string(); }

std::optional<Value> GetValue(Hive hive, std::string_view keyPath, std::string_view valueName) {
  auto root = Snapshot(hive);
  const Key* key = root->Find(keyPath);
  if (!key) return std::nullopt;
  const Value* value = key->GetValue(valueName);
  if (!value) return std::nullopt;
  // Returns a copy, so the result stays valid after the snapshot is released.
  return *value;
}

bool KeyExists(Hive hive, std::string_view keyPath) { return Snapshot(hive)->Find(keyPath) != nullptr; }

std::vector<std::string> SubKeyNames(Hive hive, std::string_view keyPath) {
  auto root = Snapshot(hive);
  const Key* key = root->Find(keyPath);
  return key ? key->SubKeyNames() : std::vector<std::string>{};
}

std::vector<std::string> ValueNames(Hive hive, std::string_view keyPath) {
  auto root = Snapshot(hive);
  const Key* key = root->Find(keyPath);
  return key ? key->ValueNames() : std::vector<std::string>{};
}

bool Edit(Hive hive, const std::function<bool(Key& root)>& edit) {
  std::string& error = LastErrorText();
  error.clear();
  auto fail = [&error](const std::filesystem::path& path, int code) {
    error = os::detail::ReadFailure(path, code, kMaxStateFileSize);
    return false;
  };
  const std::filesystem::path folder = RegistryFolder();
  if (!os::detail::MakeDirectories(folder)) return fail(folder, errno);
  const std::filesystem::path lockFile = folder / (std::string(HiveName(hive)) + ".lock");
  // The lock sits on a separate file because the hive file itself is replaced by WriteAtomically.
  auto lock = os::SidecarLock::Acquire(lockFile, 0600);
  if (!lock) return fail(lockFile, errno);

  // Under the lock, read the file as it is now: another process may have changed it.
  const std::filesystem::path file = HiveFile(hive);
  std::unique_ptr<Key> root;
  os::detail::UniqueFd fd = os::detail::OpenRegularFile(file, kMaxStateFileSize, &error);
  if (fd.Valid()) {
    std::optional<std::string> text = os::detail::ReadAll(fd.Get(), kMaxStateFileSize);
    if (!text) return fail(file, errno);
    root = detail::ParseRegedit(*text, HiveName(hive));
  } else if (errno == ENOENT) {
    error.clear();
    root = std::make_unique<Key>();
  } else {
    // Other open failures leave OpenRegularFile's message in the error text.
    return false;
  }
  // The read descriptor is closed before the new file is written.
  fd.Reset();

  // The callback reports no change: the call counts as a success and the file stays as it is.
  if (!edit(*root)) return true;  // nothing to write

  std::optional<std::string> text = detail::FormatRegedit(*root, HiveName(hive));
  // Fails with the error text left empty.
  if (!text) return false;
  os::detail::UniqueFd written = os::detail::WriteAtomically(file, *text, 0600);
  if (!written.Valid()) return fail(file, errno);
  // The cache receives the new file's descriptor and the tree the file was formatted from.
  Cache().Put(file, std::move(written), std::shared_ptr<const Key>(std::move(root)));
  return true;
}

bool SetValue(Hive hive, std::string_view keyPath, std::string_view valueName, const Value& value) {
  // Checked before locking: bad input returns false without touching the folder or the file.
  if (!NamesWritable(keyPath, valueName) || !detail::WritableValue(value)) return false;
  return Edit(hive, [&](Key& root) {
    Key& key = root.Create(keyPath);
    // An equal value already stored skips the write, and the call still returns true.
    if (const Value* existing = key.GetValue(valueName); existing && *existing == value) return false;
    key.SetValue(valueName, value);
    return true;
  });
}

bool CreateKey(Hive hive, std::string_view keyPath) {
  if (!NamesWritable(keyPath, {})) return false;
  return Edit(hive, [&](Key& root) {
    // An existing key is left alone, and the call still returns true.
    if (root.Find(keyPath)) return false;
    root.Create(keyPath);
    return true;
  });
}

bool DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName) {
  bool removed = false;
  bool ok = Edit(hive, [&](Key& root) {
    Key* key = root.Find(keyPath);
    removed = key && key->RemoveValue(valueName);
    return removed;
  });
  // False both when Edit failed and when there was no value to remove. LastError tells the two
  // cases apart only in the first.
  return ok && removed;
}

bool DeleteKey(Hive hive, std::string_view keyPath) {
  bool removed = false;
  bool ok = Edit(hive, [&](Key& root) {
    removed = root.Remove(keyPath);
    return removed;
  });
  // Like DeleteValue, this returns false both when Edit failed and when no key was found at that
  // path.
  return ok && removed;
}

}  // namespace os::reg
