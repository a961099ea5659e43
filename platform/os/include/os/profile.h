#pragma once
// Profile (INI) files with the read and write semantics of profile strings:
// "[Section]" lines and "key=value" lines; section and key names compare without
// regard to ASCII case; blanks and tabs around names and values are removed when
// read; lines that begin with ';' are comments; a missing key reads as the default.
// A section that appears twice in a file counts as one (first key wins).
//
// A file is parsed once and parsed again only when it changed on disk, so many
// reads in a row cost one parse. Every change locks the file against other
// processes, re-reads it, and writes it back atomically (temporary file, flush,
// rename) keeping every other line (comments, blank lines, line ends) as it was.
// A missing file is created by the first write (mode 0600; its folder must exist).
// All functions are thread-safe; numbers are parsed without the process locale.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/export.h"

namespace os::profile {

// One parsed profile file. Documents returned by Load() are immutable snapshots;
// Edit() hands out a fresh, writable one.
class OS_API Document {
 public:
  Document();
  explicit Document(std::string_view text);
  ~Document();
  Document(const Document&);
  Document& operator=(const Document&);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // The value, trimmed; `defaultValue` when the section or key is missing.
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
  // As above, cut to fit a buffer of `bufferSize` characters with its terminating
  // NUL: at most bufferSize - 1 characters (UTF-8 sequences are not split).
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                        size_t bufferSize) const;
  // Integer rules of the profile call: a missing key or empty value gives
  // `defaultValue`; otherwise leading blanks, an optional sign and the decimal
  // digits up to the first other character (none gives 0), taken modulo 2^32.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;                     // file order, as written
  std::vector<std::string> KeyNames(std::string_view section) const;  // file order, as written

  // Changes. WriteString adds the section and key when missing; it refuses
  // (false) names and values that the file cannot hold: line breaks or NUL
  // anywhere, ']' in a section name, '=' in a key, a key that is empty or starts
  // with '[' or ';'.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);  // false when missing
  bool DeleteSection(std::string_view section);                    // false when missing

  std::string Text() const;  // the file content

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Snapshot of the file as it is now (an empty document when it does not exist).
// Use it for many reads in a row (loading a catalogue): each one-call read below
// checks the file on disk first (one stat), a snapshot only once.
OS_API std::shared_ptr<const Document> Load(const std::filesystem::path& file);

// One-call reads of the current file (each checks whether the file changed).
OS_API std::string GetString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue = {});
OS_API std::string GetString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue, size_t bufferSize);
OS_API int GetInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  int defaultValue);
OS_API std::vector<std::string> SectionNames(const std::filesystem::path& file);
OS_API std::vector<std::string> KeyNames(const std::filesystem::path& file, std::string_view section);

// One-call changes, each a locked read-change-write of the file.
// WriteString creates the file when missing. Deleting from a missing file, a
// missing section or a missing key changes nothing and succeeds. A file that
// is no regular file, or too large (os::kMaxStateFileSize), is not changed:
// the change fails. A file that is a link is changed only where the link leads
// to a regular file of this user through folders that belong to this user (or
// the superuser) and that others cannot write: that file is written
// (temporary beside it, renamed over it) and the link stays; any other link
// fails the change.
OS_API bool WriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);
OS_API bool DeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key);
OS_API bool DeleteSection(const std::filesystem::path& file, std::string_view section);

// Several changes under one lock and one atomic write: `edit` gets the file as
// it is on disk now (empty when missing) and the file is written when it
// returns true. False when the file could not be locked, read or written; true
// without writing when `edit` returns false.
OS_API bool Edit(const std::filesystem::path& file, const std::function<bool(Document&)>& edit);

// The system initialisation file (WIN.INI) below the state root; section [intl]
// holds the regional settings (sDecimal). It need not exist.
OS_API std::filesystem::path WinIniFile();

}  // namespace os::profile
