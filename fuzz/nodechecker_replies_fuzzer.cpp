// The node checker's board-query reply readers and its HashCode digits: a
// reply gives a number or the checker's own error, never anything else.
#include <cctype>
#include <cstdlib>
#include <string>

#include "app_error.h"
#include "fuzz_check.h"
#include "gpib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply = fuzz::Text(data, size);
  try {
    const int32_t value = nodechecker::HexToLong(reply);
    // The hexadecimal digits before the first other character, blanks skipped.
    std::string digits;
    for (char c : reply) {
      if (c == ' ' || c == '\t' || c == '\n') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) break;
      digits.push_back(c);
    }
    FUZZ_CHECK(static_cast<uint32_t>(value) == (digits.empty() ? 0u : std::strtoul(digits.c_str(), nullptr, 16)));
  } catch (const nodechecker::AppError&) {
  }
  try {
    nodechecker::ErrReplyCode(reply);
  } catch (const nodechecker::AppError&) {
  }
  if (size >= 2) {
    const char digit = nodechecker::HashDigit(static_cast<int8_t>(data[0]), static_cast<int8_t>(data[1]));
    FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(digit)));
    const std::string code = nodechecker::TrimHashCode(std::string(reply));
    FUZZ_CHECK(code.empty() || code.back() != '0');
  }
  return 0;
}
