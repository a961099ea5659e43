/*
 * Implements the backup file's naming, text format, lookup, reading and writing. Reading and
 * writing both go through CaseVariants, which lists the folder's regular files whose names match
 * without regard to ASCII case, newest first. ReadBackup parses the front one of that list, and
 * WriteBackup writes over the front one and then removes the rest. FormatBackup and ParseBackup
 * work on strings only. ParseBackup returns a fresh zeroed result at the first fault, so a
 * malformed text yields no words. No state is kept between calls.
 */
#include "calbackup/backup_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "os/ascii_case.h"
#include "os/atomic_file.h"
#include "os/regular_file.h"
#include "os/known_folders.h"

namespace calbackup {
namespace {

namespace fs = std::filesystem;

// A backup file is under 500 bytes; anything much larger is not one, and is
// not read into memory whole.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

// Bytes of 0x80 and above fall outside every range whether char is signed or not, so each byte of
// a UTF-8 sequence becomes one '_'.
bool IsFileNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool IsNode(int node) { return node >= kMinNode && node <= kMaxNode; }
// Takes int64_t so that a parsed value is checked before it is narrowed to int32_t.
bool InRange(int64_t value) { return value >= kMinValue && value <= kMaxValue; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A decimal integer filling the whole field, an optional "-" first.
std::optional<int64_t> ParseInteger(std::string_view field) {
  field = Trim(field);
  // An empty field (as in "10,") and a '+' sign are refused; from_chars itself takes a leading
  // '-'.
  if (field.empty() || field.front() == '+') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // A value too large for int64_t, such as 99999999999999999999, sets ec; trailing text such as
  // "1100x" or "1100.5" leaves end short of the field's end. Both give nullopt.
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// The lines of `text`, each without its CR LF or LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final "\n" ends the loop with the text empty, so it adds no empty last line; a last line
  // without "\n" is still taken.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

ReadResult Malformed(int line) {
  ReadResult result;
  result.status = ReadStatus::kMalformed;
  result.line = line;
  return result;
}

// Every file of `folder` named `fileName` without regard to case, newest first.
std::vector<fs::path> CaseVariants(const fs::path& folder, std::string_view fileName) {
  struct Found {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<Found> found;
  std::error_code ec;
  // A folder that is missing or cannot be read sets ec and gives an empty list, which callers
  // treat as no file.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!os::EqualsIgnoringCase(name, fileName)) continue;
    std::error_code timeError;
    // A directory or other non-regular entry with a matching name is skipped, so it reads as not
    // found.
    if (!it->is_regular_file(timeError)) continue;
    found.push_back({it->path(), it->last_write_time(timeError)});
  }
  // Newest first; equal times fall back to ascending file name, so the choice among twins does not
  // depend on directory order.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.time != b.time ? a.time > b.time : a.path.filename() < b.path.filename();
  });
  std::vector<fs::path> paths;
  for (auto& f : found) paths.push_back(std::move(f.path));
  return paths;
}

}  // namespace

std::string ResourceToFileName(std::string_view resource) {
  std::string name(resource);
  // Restarting the search just past the written "__" means each colon belongs to at most one pair.
  for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 2)) name.replace(at, 2, "__");
  for (char& c : name) {
    if (!IsFileNameChar(c)) c = '_';
  }
  return name;
}

std::optional<std::string> BackupFileName(std::string_view devName, int node, Extension extension) {
  if (!IsNode(node)) return std::nullopt;
  char suffix[16];
  // Node 5 with kVoltage gives "_n05.CAL"; for nodes 1-36 the suffix is 8 characters, inside the
  // buffer.
  std::snprintf(suffix, sizeof suffix, "_n%02d%s", node, extension == Extension::kVoltage ? ".CAL" : ".cal");
  return ResourceToFileName(devName) + suffix;
}

fs::path BackupFolder() { return os::LocalAppData() / "Vandrel" / "Calibration"; }

std::optional<fs::path> FindWithoutCase(const fs::path& folder, std::string_view fileName) {
  std::vector<fs::path> variants = CaseVariants(folder, fileName);
  if (variants.empty()) return std::nullopt;
  return variants.front();
}

std::optional<std::string> FormatBackup(const Words& words) {
  std::string text;
  for (int i = 0; i < kRecordCount; ++i) {
    const int32_t value = words[static_cast<size_t>(i)];
    // The whole image is refused at the first value out of range; no partial text is returned.
    if (!InRange(value)) return std::nullopt;
    char line[32];
    std::snprintf(line, sizeof line, "%d,%d\r\n", i, static_cast<int>(value));
    text += line;
  }
  return text;
}

ReadResult ParseBackup(std::string_view text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  ReadResult result;
  for (int i = 0; i < kRecordCount; ++i) {
    if (static_cast<size_t>(i) >= lines.size()) return Malformed(i + 1);
    const std::string_view line = lines[static_cast<size_t>(i)];
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return Malformed(i + 1);
    const auto index = ParseInteger(line.substr(0, comma));
    const auto value = ParseInteger(line.substr(comma + 1));
    if (!index || *index != i || !value || !InRange(*value)) return Malformed(i + 1);
    // The narrowing cannot change the value once InRange has passed.
    result.words[static_cast<size_t>(i)] = static_cast<int32_t>(*value);
  }
  for (size_t extra = kRecordCount; extra < lines.size(); ++extra) {
    if (!Trim(lines[extra]).empty()) return Malformed(static_cast<int>(extra) + 1);
  }
  result.status = ReadStatus::kOk;
  return result;
}

ReadResult ReadBackup(const fs::path& folder, std::string_view devName, int node) {
  ReadResult result;
  // The extension chosen here does not matter, since the lookup ignores letter case and also finds
  // a ".CAL" file.
  const auto name = BackupFileName(devName, node, Extension::kOther);
  if (!name) return result;  // no node of that number has a file
  const auto file = FindWithoutCase(folder, *name);
  if (!file) return result;

  // From here on the file exists, so result.file is set even when reading fails.
  result.status = ReadStatus::kUnreadable;
  result.file = *file;
  // A nullopt from the read, as for the 100 KiB file in the tests, leaves status kUnreadable.
  const std::optional<std::string> text = os::ReadRegularFile(*file, kMaxFileSize);
  if (!text) return result;

  ReadResult parsed = ParseBackup(*text);
  // ParseBackup knows nothing of files, so the path is added to its result, malformed or not.
  parsed.file = *file;
  return parsed;
}

WriteStatus WriteBackup(const fs::path& folder, std::string_view devName, int node, Extension extension,
                        const Words& words) {
  const auto name = BackupFileName(devName, node, extension);
  if (!name) return WriteStatus::kBadNode;
  const auto text = FormatBackup(words);
  if (!text) return WriteStatus::kValueOutOfRange;

  // Replace the file that already holds this backup, whatever its letter case,
  // so that one name stays one file.
  std::vector<fs::path> variants = CaseVariants(folder, *name);
  // Writing into the newest existing variant keeps its letter case: a ".cal" write over an
  // existing ".CAL" file stays ".CAL".
  const fs::path target = variants.empty() ? folder / *name : variants.front();
  if (!os::WriteFileAtomically(target, *text)) return WriteStatus::kWriteFailed;
  // The older variants are removed only after a successful write; a removal that fails is ignored,
  // and the result is still kOk.
  for (size_t i = 1; i < variants.size(); ++i) {
    std::error_code ec;
    fs::remove(variants[i], ec);
  }
  return WriteStatus::kOk;
}

}  // namespace calbackup
