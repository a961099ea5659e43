#pragma once
// Small text helpers of the simulator. Numbers are parsed and formatted
// without the process locale (std::from_chars / std::to_chars).
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/ascii_case.h"

namespace sim {

inline std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

inline std::string Upper(std::string_view s) { return os::AsciiUpper(s); }

inline std::vector<std::string_view> SplitBlanks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A whole token as an integer: one optional sign, decimal digits or 0x and
// hexadecimal digits; nullopt for anything else and for values beyond 64 bits.
inline std::optional<int64_t> ParseInteger(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // from_chars would take a second sign itself ("--5").
  if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMaxPositive = uint64_t{INT64_MAX};
  if (magnitude > kMaxPositive + (negative ? 1u : 0u)) return std::nullopt;
  // Negated in unsigned arithmetic: INT64_MIN has no positive counterpart.
  return negative ? static_cast<int64_t>(0u - magnitude) : static_cast<int64_t>(magnitude);
}

// A whole token as a finite real number in plain or exponent notation.
inline std::optional<double> ParseRealStrict(std::string_view s) {
  s = Trim(s);
  // One sign at most: from_chars takes a '-' itself but no '+'.
  const bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  const std::string_view unsigned_ = !s.empty() && s[0] == '-' && !plus ? s.substr(1) : s;
  if (unsigned_.empty() || unsigned_[0] == '+' || unsigned_[0] == '-') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (value != value || value > 1e300 || value < -1e300) return std::nullopt;
  return value;
}

inline std::string FormatReal(double value, int decimals = 5) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

inline std::string FormatHex(unsigned value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < digits) out.insert(out.begin(), '0');
  return out;
}

}  // namespace sim
