/*
 * Implements the number handling declared in intl.h on top of a few shared character tests. The
 * key filters and the whole-text checks both use IsDigit and IsRegionalSeparator, so a "." or ","
 * is only ever taken when it is the regional separator. LocalVal works differently: it turns a
 * comma into a point, copies the longest valid prefix and parses that in the classic locale.
 */
#include "intl.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "os/profile.h"

namespace calib {
namespace {

constexpr char kBackspace = 8;
constexpr int kIntlBufferSize = 255;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A "." or "," counts only when the regional separator is exactly that one character, so an empty
// or longer separator makes neither key a separator.
bool IsRegionalSeparator(char key, std::string_view decimal) {
  return (key == '.' || key == ',') && decimal.size() == 1 && decimal[0] == key;
}

// Digits with at most one regional separator, and at least one digit.
bool IsUnsignedNumber(std::string_view text, std::string_view decimal) {
  // For example "1.2.3" with "." fails at the second point, because the separator is already used;
  // "." alone fails for lack of a digit.
  bool digits = false, separator = false;
  for (const char c : text) {
    if (IsDigit(c)) {
      digits = true;
    } else if (!separator && IsRegionalSeparator(c, decimal)) {
      separator = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

std::string ReadIntlSettings(const std::string& fallback) {
  std::string value =
      os::profile::GetString(os::profile::WinIniFile(), "intl", "sDecimal", fallback, kIntlBufferSize);
  // Cutting at the first NUL lets a padded result still pass the single-character check in
  // IsRegionalSeparator.
  if (const size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
  return value;
}

double LocalVal(std::string& text, std::string_view decimal) {
  if (decimal == ",") {
    // Only the first comma is rewritten, so "1,2,3" becomes "1.2,3" in the caller's string and
    // parses as 1.2.
    if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  }
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  // The valid prefix is copied on its own so the stream never sees trailing text; "  3.5V" gives
  // the copy "3.5".
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) {
    number += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && IsDigit(text[i])) {
      number += text[i++];
      digits = true;
    }
  }
  // Text with a sign or point but no digit, such as "-", ".", or "", yields 0.
  if (!digits) return 0;
  // An exponent only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) exponent += text[j++];
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
      number += exponent;
    }
  }
  std::istringstream in(number);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  // An exponent beyond the range of double also sets failbit, so it too yields 0.
  return in.fail() ? 0 : value;
}

std::string FormatRegional(double value, std::string_view decimal) {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // "." whatever the process locale; swapped below
  out.precision(15);
  out << value;
  std::string result = out.str();
  // Only the first point is swapped; 1.25 with "," gives "1,25". A value printed in exponent form
  // without a point is returned unchanged.
  if (const size_t dot = result.find('.'); dot != std::string::npos) result.replace(dot, 1, decimal);
  return result;
}

bool AcceptMaximumKey(char key, std::string_view decimal) {
  return IsDigit(key) || key == kBackspace || IsRegionalSeparator(key, decimal);
}

// A "-" is taken at any position; IsMeasureText later refuses one that is not leading, such as
// "5-".
bool AcceptMeasureKey(char key, std::string_view decimal) { return AcceptMaximumKey(key, decimal) || key == '-'; }

bool AcceptDacKey(char key) { return IsDigit(key) || key == kBackspace; }

bool IsMaximumText(std::string_view text, std::string_view decimal) { return IsUnsignedNumber(text, decimal); }

bool IsMeasureText(std::string_view text, std::string_view decimal) {
  // Only one leading "-" is stripped, so "-" alone leaves empty text that fails for lack of
  // digits.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return IsUnsignedNumber(text, decimal);
}

bool IsDacText(std::string_view text) {
  // The explicit empty test is needed because all_of is true on an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace calib
