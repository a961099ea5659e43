// The IVI configuration store file: any text reads as a store or is refused
// as malformed with a line inside the text; what is written from a read store
// reads back and writes the same text again.
#include <algorithm>
#include <string>

#include "fuzz_check.h"
#include "store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ivi::config::ReadStoreXml;
  using ivi::config::StoreContent;
  using ivi::config::StoreFileError;
  using ivi::config::WriteStoreXml;
  const std::string_view text = fuzz::Text(data, size);

  StoreContent content;
  try {
    content = ReadStoreXml(text);
  } catch (const StoreFileError& e) {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    FUZZ_CHECK(e.Line() >= 1 && e.Line() <= lines);
    return 0;
  }
  const std::string written = WriteStoreXml(content);
  StoreContent again;
  try {
    again = ReadStoreXml(written);
  } catch (const StoreFileError& e) {
    std::fprintf(stderr, "line %d: %s\n%s", e.Line(), e.what(), written.c_str());
    FUZZ_CHECK(!"a written store reads back");
  }
  FUZZ_CHECK(WriteStoreXml(again) == written);
  return 0;
}
