// The calibration backup file: any text is 37 words or refused as a whole; the
// words of a text that parses are written back to a text that parses to them.
// A resource name always becomes one plain file-name component.
#include <string>

#include "calbackup/backup_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const calbackup::ReadResult read = calbackup::ParseBackup(text);
  if (read.Ok()) {
    for (int32_t word : read.words) FUZZ_CHECK(word >= calbackup::kMinValue && word <= calbackup::kMaxValue);
    const auto written = calbackup::FormatBackup(read.words);
    FUZZ_CHECK(written.has_value());
    const calbackup::ReadResult again = calbackup::ParseBackup(*written);
    FUZZ_CHECK(again.Ok() && again.words == read.words);
  } else {
    FUZZ_CHECK(read.status == calbackup::ReadStatus::kMalformed);
    FUZZ_CHECK(read.line >= 1);  // the line at fault
    for (int32_t word : read.words) FUZZ_CHECK(word == 0);
  }

  const std::string component = calbackup::ResourceToFileName(text);
  for (char c : component) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    FUZZ_CHECK(plain);
  }
  if (const auto name = calbackup::BackupFileName(text, 1 + static_cast<int>(size % 36), calbackup::Extension::kOther)) {
    FUZZ_CHECK(name->find('/') == std::string::npos && *name != "." && *name != "..");
  }
  return 0;
}
