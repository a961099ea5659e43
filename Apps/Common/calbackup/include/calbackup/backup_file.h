#pragma once
// The calibration backup file: a text copy of a control board's 37 EEPROM
// words, one file per device and node, written by the calibration program
// after each calibration of a module-type-1 board and read back by the
// recovery program to restore the board.
//
// Format: 37 lines "<index>,<value>\r\n" for index 0 to 36 in order, the value
// in decimal as the board returns it (signed, no blanks, no leading zeros).
//
// Name: the VISA resource name (DevName) made into one file-name component
// (ResourceToFileName), then "_n", the node in two digits and ".CAL" (written
// after a voltage calibration) or ".cal" (current or overvoltage calibration).
// The two extensions name one file: names compare without regard to letter
// case, so the writer replaces whichever case-variant exists and the reader
// finds it, and no two variants are left side by side.
//
// Plain C++; no COM, no Qt.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calbackup {

inline constexpr int kRecordCount = 37;   // words 0-36, one line each
inline constexpr int32_t kMinValue = -32768;  // a word read back sign-extended
inline constexpr int32_t kMaxValue = 65535;   // a word read back unsigned
inline constexpr int kMinNode = 1;
inline constexpr int kMaxNode = 36;

// The words of one board, index 0 first.
using Words = std::array<int32_t, kRecordCount>;

// Which calibration wrote the file; only the letter case of the extension differs.
enum class Extension {
  kVoltage,  // ".CAL"
  kOther,    // ".cal": current calibration, overvoltage calibration, and the reader
};

// The resource name as one file-name component: every "::" becomes "__"
// (from the start, so ":::" gives "__:"), then every character outside
// [A-Za-z0-9._-] becomes "_" (so no "/", control character or blank reaches
// the file system). "GPIB0::1::INSTR" gives "GPIB0__1__INSTR".
std::string ResourceToFileName(std::string_view resource);

// The backup file name of `devName` and `node` ("GPIB0__1__INSTR_n05.CAL");
// nullopt when the node lies outside kMinNode..kMaxNode.
std::optional<std::string> BackupFileName(std::string_view devName, int node, Extension extension);

// The folder where the backup files of this user live:
// <per-user application data>/Vandrel/Calibration. Not created here.
std::filesystem::path BackupFolder();

// The file in `folder` whose name equals `fileName` without regard to ASCII
// letter case; when several do, the most recently modified one. nullopt when
// none does or the folder cannot be read.
std::optional<std::filesystem::path> FindWithoutCase(const std::filesystem::path& folder, std::string_view fileName);

// ---------------------------------------------------------------- text

// The file's text for `words`; nullopt when a value lies outside kMinValue..kMaxValue.
std::optional<std::string> FormatBackup(const Words& words);

enum class ReadStatus {
  kOk,
  kNotFound,    // no file of that name (in any letter case)
  kUnreadable,  // the file exists but cannot be read, or is far too large
  kMalformed,   // not 37 records "i,value" with index i on line i and values in range
};

struct ReadResult {
  ReadStatus status = ReadStatus::kNotFound;
  Words words {};  // all 37 words when status is kOk; all 0 otherwise
  int line = 0;    // kMalformed: the 1-based line at fault (38 when a 38th record follows)
  std::filesystem::path file;  // the file read (kOk, kUnreadable, kMalformed)

  bool Ok() const { return status == ReadStatus::kOk; }
};

// Parses the whole text: 37 lines, line i (0-based) holding "i,value" with an
// integer value in kMinValue..kMaxValue. Lines end in CR LF or LF (the last one
// may lack it); blanks and tabs around a field are allowed; empty lines after
// the 37th are ignored, anything else makes the text malformed. Nothing is
// taken from a text that is malformed anywhere.
ReadResult ParseBackup(std::string_view text);

// Finds and parses the backup file of `devName` and `node` in `folder`.
ReadResult ReadBackup(const std::filesystem::path& folder, std::string_view devName, int node);

// ---------------------------------------------------------------- writing

enum class WriteStatus {
  kOk,
  kBadNode,           // node outside kMinNode..kMaxNode
  kValueOutOfRange,   // a word outside kMinValue..kMaxValue
  kWriteFailed,       // folder or file could not be written; the previous file stays
};

// Writes the backup file of `devName` and `node` into `folder` (made when
// missing) through a temporary file renamed over the old one: a failure or a
// crash leaves the previous backup whole. An existing file of the same name in
// another letter case is replaced under its own name; further case-variants
// are removed. `words` must be the whole image as read back from the board.
WriteStatus WriteBackup(const std::filesystem::path& folder, std::string_view devName, int node, Extension extension,
                        const Words& words);

}  // namespace calbackup
