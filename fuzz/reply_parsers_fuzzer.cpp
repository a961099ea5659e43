// The control's reply parsers: any reply reads as a value or as "no value",
// never as something out of range; numbers that the control formats read back.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "protocol/controller_commands.h"

namespace p = rmc7300::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply = fuzz::Text(data, size);
  p::ParseIntReply(reply);
  if (const auto real = p::ParseRealReplyChecked(reply)) FUZZ_CHECK(std::isfinite(*real));
  const int32_t word = p::ParseEepromWord(reply);
  (void)word;
  for (int place = 1; place <= 6; ++place) {
    if (const auto adc = p::ParseAdcWord(reply, place)) FUZZ_CHECK(*adc >= -32768 && *adc <= 32767);
  }
  if (const auto lon = p::ParseLonReply(reply)) FUZZ_CHECK(!lon->empty());
  const auto identity = p::CheckIdentity(reply);
  FUZZ_CHECK(!identity.ok || identity.model.has_value());

  // The input's first bytes as numbers: what the control writes, it reads back.
  if (size >= 8) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    if (const auto text = p::FormatReal("W", value)) {
      const auto back = p::ParseRealReplyChecked(std::string_view(*text).substr(2));
      FUZZ_CHECK(back.has_value());
      FUZZ_CHECK(std::fabs(*back - value) <= 5e-6 + std::fabs(value) * 1e-15);
    }
    int32_t integer = 0;
    std::memcpy(&integer, data, sizeof integer);
    FUZZ_CHECK(p::ParseIntReply(p::FormatInt("W", integer).substr(2)) == integer);
  }
  return 0;
}
