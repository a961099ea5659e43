/*
 * Formats integers and fixed-point reals and parses a leading real through <charconv>, which
 * ignores the process locale, so the text is the same under any locale.
 */
#include "os/c_locale_number.h"

#include <charconv>

namespace os {

std::string DecimalText(int64_t value) {
  // 24 bytes hold the longest int64, "-9223372036854775808" (20 characters).
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::optional<std::string> FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  if (decimals < 0) decimals = 0;
  char buf[400];  // 309 integer digits at most, plus decimals
  // Capped at 60 so that a sign, 309 integer digits, the point and 60 decimals (371 characters)
  // fit in buf.
  if (decimals > 60) decimals = 60;
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

std::optional<double> ParseLeadingReal(std::string_view text) {
  size_t start = SkipCSpace(text, 0);
  size_t i = start;
  bool negative = false;
  // The sign is taken here and applied at the end, since from_chars rejects a leading '+'.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t mantissa = i;
  size_t end = SkipDigits(text, i);
  size_t digits = end - i;
  if (end < text.size() && text[end] == '.') {
    size_t fraction = SkipDigits(text, end + 1);
    digits += fraction - (end + 1);
    end = fraction;
  }
  // No digits in the mantissa, as in "abc" or "-.", yields 0 rather than failure.
  if (digits == 0) return 0.0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t e = end + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    size_t expEnd = SkipDigits(text, e);
    // An exponent counts only with digits: "2e" or "2e+" parses as 2.
    if (expEnd > e) end = expEnd;
  }
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data() + mantissa, text.data() + end, value, std::chars_format::general);
  // Out of range is either too large, giving nullopt, or too small, taken as zero.
  if (error == std::errc::result_out_of_range) {
    if (DecimalOverflowsDouble(text.substr(mantissa, end - mantissa))) return std::nullopt;
    value = 0.0;  // below the smallest double
  }
  return negative ? -value : value;
}

}  // namespace os
