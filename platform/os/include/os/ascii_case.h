#pragma once
// ASCII case folding for the names that compare without regard to case
// (registry keys and values, profile sections and keys, automation member
// names, registrar words). Only A-Z fold: every other byte, UTF-8 included,
// compares as it is, whatever the locale.
#include <cstddef>
#include <string>
#include <string_view>

namespace os {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with a-z raised to A-Z (command headers, resource names, device
// names); every other byte stays as it is.
inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace os
