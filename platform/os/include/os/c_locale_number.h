#pragma once
// Numbers in text read in the C locale, whatever locale the process has set.
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace os
