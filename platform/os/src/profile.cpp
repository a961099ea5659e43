/*
 * Reads and edits INI-style profile files, keeping every line it does not change byte for byte.
 * Document::Impl parses text into prelude lines and sections of entries, each keeping its raw line
 * and line end, and indexes section names and keys case-insensitively; sections that share a name
 * are searched in file order, and the first occurrence of a key wins. The file-level functions
 * read through a process-wide parsed-file cache via Load. They write through EditFile, which locks
 * the file, parses it, runs an edit callback, writes the result atomically and stores the new
 * Document in the cache.
 */
#include "os/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "file_util.h"
#include "os/regular_file.h"
#include "os/state_root.h"

namespace os::profile {
namespace {

using os::detail::ICaseEqual;
using os::detail::ICaseHash;

// Files created here get read and write access for the owner only.
constexpr mode_t kNewFileMode = 0600;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidSectionName(std::string_view section) {
  // A ']' or a line break would end or split the header line when it is written.
  return !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view key) {
  std::string_view name = Trim(key);
  // The trimmed key must be non-empty and not start with '[' or ';', which the parser reads as a
  // header or a comment; '=' is refused because the parser splits at the first one.
  return !name.empty() && name.front() != '[' && name.front() != ';' && !HasLineBreakOrNul(key) &&
         key.find('=') == std::string_view::npos;
}

// Cuts UTF-8 text to at most `maxChars` characters.
std::string CutToCharacters(std::string_view text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so a cut never
    // lands inside a character; "aé b" with maxChars 2 cuts at byte 3, giving "aé".
    bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && chars++ == maxChars) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Reads an optional sign and the leading decimal digits, stopping at the first other character, so
// "12abc" gives 12 and "abc" gives 0; digits accumulate modulo 2^32 and a minus negates in
// unsigned arithmetic before the cast.
int ParseProfileInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10u + uint32_t(text[i] - '0');
  if (negative) n = 0u - n;
  return static_cast<int>(n);
}

}  // namespace

// ---- Document ----

struct Document::Impl {
  // One line of the file kept for rewriting; key and value are set only for key=value lines inside
  // a section.
  struct Entry {
    std::string raw;    // the line as it stands in the file, without its line end
    std::string key;    // empty for comments, blank and other lines
    std::string value;  // trimmed
    std::string end;    // its own line end as it stood; empty: the file's usual one
  };
  struct Section {
    Entry header;        // the "[name]" line as it stands
    std::string name;
    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t, ICaseHash, ICaseEqual> keys;  // first entry of each key

    // emplace keeps an existing mapping, so when a key appears twice the first entry in the
    // section stays indexed.
    void Reindex() {
      keys.clear();
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].key.empty()) keys.emplace(entries[i].key, i);
      }
    }
    // Where a new key goes: after the last line that is not blank.
    size_t InsertPosition() const {
      // For example, entries a=1, b=2, blank, blank give 2, so a new key lands before the trailing
      // blank lines.
      size_t pos = entries.size();
      while (pos > 0 && Trim(entries[pos - 1].raw).empty()) --pos;
      return pos;
    }
  };

  // Set when the text began with a UTF-8 byte order mark, which Text writes back.
  bool byteOrderMark = false;
  // The line end for entries without one of their own, taken from the first line of parsed text.
  std::string lineEnd = "\n";
  std::vector<Entry> prelude;  // lines before the first section
  std::vector<Section> sections;
  // Each name maps to the positions of every section with that name, in file order; erasing
  // sections shifts positions, so the map is then rebuilt.
  std::unordered_map<std::string, std::vector<size_t>, ICaseHash, ICaseEqual> sectionIndex;

  void ReindexSections() {
    sectionIndex.clear();
    for (size_t i = 0; i < sections.size(); ++i) sectionIndex[sections[i].name].push_back(i);
  }

  // The section name is looked up as given, the key after trimming; a key in an earlier section of
  // the same name hides one in a later section.
  const Entry* FindEntry(std::string_view section, std::string_view key) const {
    auto it = sectionIndex.find(section);
    if (it == sectionIndex.end()) return nullptr;
    std::string_view name = Trim(key);
    for (size_t pos : it->second) {
      const Section& s = sections[pos];
      if (auto k = s.keys.find(name); k != s.keys.end()) return &s.entries[k->second];
    }
    return nullptr;
  }

  Entry* FindEntry(std::string_view section, std::string_view key) {
    return const_cast<Entry*>(static_cast<const Impl*>(this)->FindEntry(section, key));
  }

  void Parse(std::string_view text) {
    // The mark is dropped from the text and remembered so that Text restores it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
      byteOrderMark = true;
      text.remove_prefix(3);
    }
    // Only the first line decides the usual line end: a CR before its LF makes it CRLF.
    if (size_t nl = text.find('\n'); nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') lineEnd = "\r\n";
    Section* current = nullptr;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      // Each line keeps its own end, so that a rewrite gives back every byte of
      // the lines it does not change (a CR before the end is part of the line).
      // A last line without a line feed gets one; a CR that ended it stays its end.
      std::string end = nl == std::string_view::npos ? "" : "\n";
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        end = "\r\n";
      }
      std::string_view trimmed = Trim(line);
      // A trimmed line that starts with '[' is a header even without ']', and the name then runs
      // to the line's end: "[ab" names "ab", "[ a ]x" names "a".
      if (!trimmed.empty() && trimmed.front() == '[') {
        size_t close = trimmed.find(']');
        std::string_view name = trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        sections.push_back(Section{Entry{std::string(line), {}, {}, end}, std::string(Trim(name)), {}, {}});
        current = &sections.back();
        continue;
      }
      // Lines before any header go to the prelude whatever they hold.
      if (!current) {
        prelude.push_back(Entry{std::string(line), {}, {}, end});
        continue;
      }
      Entry entry{std::string(line), {}, {}, end};
      size_t eq = trimmed.find('=');
      // Lines that start with ';' are comments; any other line with '=' is split at its first '=',
      // both sides trimmed, so " k = a=b " gives key "k" and value "a=b".
      if (!trimmed.empty() && trimmed.front() != ';' && eq != std::string_view::npos) {
        entry.key = std::string(Trim(trimmed.substr(0, eq)));
        entry.value = std::string(Trim(trimmed.substr(eq + 1)));
      }
      current->entries.push_back(std::move(entry));
    }
    // Keys and section positions are indexed once every line is read.
    for (Section& s : sections) s.Reindex();
    ReindexSections();
  }

  std::string Text() const {
    std::string out;
    if (byteOrderMark) out += "\xEF\xBB\xBF";
    // An entry with no line end of its own, one created here, gets the file's usual one.
    auto append = [&](const Entry& line) { out.append(line.raw).append(line.end.empty() ? lineEnd : line.end); };
    for (const Entry& line : prelude) append(line);
    for (const Section& s : sections) {
      append(s.header);
      for (const Entry& e : s.entries) append(e);
    }
    return out;
  }

  // A blank line before a new section, unless the file is empty or already ends in one.
  void SeparateNewSection() {
    // With no sections yet, a blank line follows the prelude only when its last line is not blank;
    // an empty document gets none.
    if (sections.empty()) {
      if (!prelude.empty() && !Trim(prelude.back().raw).empty()) prelude.emplace_back();
      return;
    }
    Section& last = sections.back();
    // A section with no entries, or whose last entry is not blank, gets a blank line at its end.
    if (last.entries.empty() || !Trim(last.entries.back().raw).empty()) last.entries.push_back(Entry{});
  }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::Document(std::string_view text) : Document() { impl_->Parse(text); }
Document::~Document() = default;
// Impl is deep-copied, so editing a copy leaves the original unchanged.
Document::Document(const Document& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Document& Document::operator=(const Document& other) {
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

std::string Document::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const Impl::Entry* entry = impl_->FindEntry(section, key);
  return entry ? entry->value : std::string(defaultValue);
}

std::string Document::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                size_t bufferSize) const {
  // bufferSize counts the terminating NUL of a caller's buffer, so "hello" with bufferSize 4 gives
  // "hel", and 0 gives an empty string.
  if (bufferSize == 0) return {};
  const Impl::Entry* entry = impl_->FindEntry(section, key);
  return CutToCharacters(entry ? std::string_view(entry->value) : defaultValue, bufferSize - 1);
}

int Document::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const Impl::Entry* entry = impl_->FindEntry(section, key);
  // An empty value counts as missing and yields the default.
  if (!entry || entry->value.empty()) return defaultValue;
  return ParseProfileInt(entry->value);
}

bool Document::HasSection(std::string_view section) const {
  return impl_->sectionIndex.find(section) != impl_->sectionIndex.end();
}

bool Document::HasKey(std::string_view section, std::string_view key) const {
  return impl_->FindEntry(section, key) != nullptr;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < impl_->sections.size(); ++i) {
    const std::string& name = impl_->sections[i].name;
    // Each name appears once, spelled as in its first section: a later section of that name is
    // skipped because the front of its index list is the first position.
    if (impl_->sectionIndex.find(name)->second.front() == i) names.push_back(name);
  }
  return names;
}

std::vector<std::string> Document::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  auto it = impl_->sectionIndex.find(section);
  if (it == impl_->sectionIndex.end()) return names;
  // Keys are gathered over every section of that name in file order, each name once, spelled as it
  // first appears.
  std::unordered_map<std::string, bool, ICaseHash, ICaseEqual> seen;
  for (size_t pos : it->second) {
    for (const Impl::Entry& e : impl_->sections[pos].entries) {
      if (!e.key.empty() && seen.emplace(e.key, true).second) names.push_back(e.key);
    }
  }
  return names;
}

bool Document::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Refuses anything that would not read back as written: a line break or NUL anywhere, ']' in the
  // section, '=' or a leading '[' or ';' in the key.
  if (!ValidSectionName(section) || !ValidKeyName(key) || HasLineBreakOrNul(value)) return false;
  section = Trim(section);
  key = Trim(key);
  if (Impl::Entry* entry = impl_->FindEntry(section, key)) {
    // An existing entry is rewritten as key=value with no spaces, keeping the key's spelling from
    // the file and the line's own end; the stored value is trimmed, as a parse would read it.
    entry->raw = entry->key + "=" + std::string(value);
    entry->value = std::string(Trim(value));
    return true;
  }
  // With no line end of its own, the new entry is written with the file's usual one.
  Impl::Entry entry{std::string(key) + "=" + std::string(value), std::string(key), std::string(Trim(value)), {}};
  auto it = impl_->sectionIndex.find(section);
  if (it != impl_->sectionIndex.end()) {
    // A new key joins the first section of that name, before its trailing blank lines.
    Impl::Section& s = impl_->sections[it->second.front()];
    s.entries.insert(s.entries.begin() + std::ptrdiff_t(s.InsertPosition()), std::move(entry));
    s.Reindex();
    return true;
  }
  // A missing section is appended after a separating blank line, as "[section]" followed by the
  // key.
  impl_->SeparateNewSection();
  Impl::Section s{Impl::Entry{"[" + std::string(section) + "]", {}, {}, {}}, std::string(section), {}, {}};
  s.entries.push_back(std::move(entry));
  s.Reindex();
  impl_->sections.push_back(std::move(s));
  // Appending moves no other section, so only the new position is added to the index.
  impl_->sectionIndex[impl_->sections.back().name].push_back(impl_->sections.size() - 1);
  return true;
}

bool Document::DeleteKey(std::string_view section, std::string_view key) {
  auto it = impl_->sectionIndex.find(section);
  if (it == impl_->sectionIndex.end()) return false;
  std::string_view name = Trim(key);
  bool removed = false;
  // Every section of that name that has the key loses each of its entries with that key,
  // duplicates included; false means nothing was removed.
  for (size_t pos : it->second) {
    Impl::Section& s = impl_->sections[pos];
    if (s.keys.find(name) == s.keys.end()) continue;
    std::erase_if(s.entries,
                  [name](const Impl::Entry& e) { return !e.key.empty() && EqualsIgnoringCase(e.key, name); });
    s.Reindex();
    removed = true;
  }
  return removed;
}

bool Document::DeleteSection(std::string_view section) {
  auto it = impl_->sectionIndex.find(section);
  if (it == impl_->sectionIndex.end()) return false;
  std::string name = it->first;
  // Every section whose name matches case-insensitively is removed, then positions are rebuilt
  // because the erase shifts them.
  std::erase_if(impl_->sections, [&](const Impl::Section& s) { return EqualsIgnoringCase(s.name, name); });
  impl_->ReindexSections();
  return true;
}

std::string Document::Text() const { return impl_->Text(); }

// ---- files ----

namespace {

// One cache for the whole process, created on first use and shared by Load and EditFile.
os::detail::ParsedFileCache& Cache() {
  static os::detail::ParsedFileCache cache;
  return cache;
}

// Relative paths are made absolute and normalized so that different spellings of one file share a
// cache entry; on failure the path is used as given.
std::filesystem::path Normalized(const std::filesystem::path& file) {
  if (file.is_absolute()) return file;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  return ec ? file : absolute.lexically_normal();
}

bool EditFile(const std::filesystem::path& file, bool createWhenMissing, const std::function<bool(Document&)>& edit) {
  // A link is written through only to a regular file of this user in folders
  // only this user can write, and then in the folder that was checked.
  const std::filesystem::path path = Normalized(file);
  // WriteTarget yields the folder handle and name that every later call here works relative to;
  // without a target nothing is touched.
  const std::optional<os::detail::FileInFolder> target = os::detail::WriteTarget(path);
  if (!target) return false;
  const int folder = target->folder.Get();
  const char* name = target->name.c_str();
  struct stat before {};
  // Checked before locking, so that an empty file created by LockAt can be told from an empty file
  // that was already there.
  bool existed = ::fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
  auto lock = os::detail::FileLock::LockAt(*target, createWhenMissing, kNewFileMode);
  if (!lock) return false;
  // With the file reported missing, the edit runs on an empty Document whose changes are dropped,
  // and the call still counts as done.
  if (lock->Missing()) {
    Document empty;
    edit(empty);  // nothing to change in a file that does not exist
    return true;
  }
  struct stat st {};
  if (::fstat(lock->Fd(), &st) != 0) return false;
  // An empty file that appeared under our lock is one we created.
  bool createdHere = !existed && st.st_size == 0;
  std::optional<std::string> text = os::detail::ReadAll(lock->Fd(), kMaxStateFileSize);
  if (!text) return false;
  Document document(*text);
  // An edit that reports no change writes nothing, and a file created only for it is removed, so a
  // refused write leaves no empty file behind.
  if (!edit(document)) {
    if (createdHere) ::unlinkat(folder, name, 0);
    return true;
  }
  // A read-only file stays as it is, as the profile call leaves it (also for root).
  if (!createdHere && ((st.st_mode & 0222) == 0 || ::faccessat(folder, name, W_OK, 0) != 0)) return false;
  // An existing file keeps its permission bits, including setuid, setgid and sticky (07777).
  mode_t mode = createdHere ? kNewFileMode : (st.st_mode & 07777);
  os::detail::UniqueFd written = os::detail::WriteAtomically(*target, document.Text(), mode);
  if (!written.Valid()) {
    if (createdHere) ::unlinkat(folder, name, 0);
    return false;
  }
  // The written file's handle and the edited Document are stored under the normalized path.
  Cache().Put(path, std::move(written), std::make_shared<const Document>(std::move(document)));
  return true;
}

}  // namespace

std::shared_ptr<const Document> Load(const std::filesystem::path& file) {
  // The parse function turns the file's text into a Document; when the cache returns nothing, one
  // shared empty Document comes back, so every key reads as missing.
  auto parsed = Cache().Get(Normalized(file), [](std::string_view text) -> std::shared_ptr<const void> {
    return std::make_shared<const Document>(text);
  });
  if (parsed) return std::static_pointer_cast<const Document>(parsed);
  static const auto empty = std::make_shared<const Document>();
  return empty;
}

std::string GetString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue) {
  return Load(file)->GetString(section, key, defaultValue);
}

std::string GetString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferSize) {
  return Load(file)->GetString(section, key, defaultValue, bufferSize);
}

int GetInt(const std::filesystem::path& file, std::string_view section, std::string_view key, int defaultValue) {
  return Load(file)->GetInt(section, key, defaultValue);
}

std::vector<std::string> SectionNames(const std::filesystem::path& file) { return Load(file)->SectionNames(); }

std::vector<std::string> KeyNames(const std::filesystem::path& file, std::string_view section) {
  return Load(file)->KeyNames(section);
}

bool WriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value) {
  // valid tells a refused write from success: EditFile returns true when the edit returns false,
  // so only this flag makes a refused write report false.
  bool valid = true;
  bool ok = EditFile(file, true, [&](Document& d) {
    valid = d.WriteString(section, key, value);
    return valid;
  });
  return ok && valid;
}

bool DeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  // Deletions pass false for createWhenMissing, and when nothing was removed the edit returns
  // false, so nothing is written.
  return EditFile(file, false, [&](Document& d) { return d.DeleteKey(section, key); });
}

bool DeleteSection(const std::filesystem::path& file, std::string_view section) {
  return EditFile(file, false, [&](Document& d) { return d.DeleteSection(section); });
}

bool Edit(const std::filesystem::path& file, const std::function<bool(Document&)>& edit) {
  // The callback's return decides whether anything is written; a file created for an edit that
  // returns false is removed again.
  return EditFile(file, true, edit);
}

// Unlike the data folders, this path is only formed; nothing is created.
std::filesystem::path WinIniFile() { return StateRoot() / "WIN.INI"; }

}  // namespace os::profile
