#pragma once
// Numbers in text read in the C locale, whatever locale the process has set.
#include <locale.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "os/export.h"

namespace os {

// Whether decimal text that std::from_chars found out of a double's range lies
// beyond its largest value (rather than below its smallest): the magnitude
// depends on the mantissa's first significant digit and the exponent together
// ("0.5e400" is too large, "1000e-330" is not). strtod tells by its result.
inline bool DecimalOverflowsDouble(std::string_view text) {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  const std::string copy(text);
  return std::isinf(::strtod_l(copy.c_str(), nullptr, cLocale));
}

// Where the C-locale white space (blank, \t, \n, \r, \f, \v) from `i` on
// ends; where the decimal digits from `i` on end.
constexpr size_t SkipCSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  return i;
}
constexpr size_t SkipDigits(std::string_view s, size_t i) {
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i;
}

// The integer in decimal: optional minus sign, digits.
OS_API std::string DecimalText(int64_t value);

// The value in fixed notation with `decimals` decimals (below 0 taken as 0,
// above 60 as 60). A NaN or infinite value has no such text: nullopt.
OS_API std::optional<std::string> FixedText(double value, int decimals);

// The real that a text begins with: leading white space, optional sign,
// digits with an optional point and an optional exponent; stops at the first
// character that does not fit. No number gives 0, a number below the smallest
// double 0; a number beyond the range of a double (such as "1e400") nullopt.
OS_API std::optional<double> ParseLeadingReal(std::string_view text);

}  // namespace os
