/*
 * Parses the comma-separated values of the catalogue and configuration files. SplitFields yields
 * views into the caller's string, so the source must outlive the FieldList. The number readers
 * never fail: text they cannot read becomes 0.
 */
#include "fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zelbase {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

}  // namespace

FieldList SplitFields(std::string_view value) {
  FieldList fields;
  size_t pos = 0;
  // At most 16 fields are kept. For example, ",,12,,3," yields "12" and "3", with no empty fields.
  while (pos < value.size() && fields.size() < FieldList::kMaxFields) {
    while (pos < value.size() && value[pos] == ',') ++pos;
    if (pos == value.size()) break;
    size_t end = value.find(',', pos);
    if (end == std::string_view::npos) end = value.size();
    fields.push_back(value.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

int32_t ToInt32(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + (c - '0');
    // "99999999999" stops at 2147483648, which becomes INT32_MAX below; with a leading minus it
    // gives INT32_MIN exactly.
    if (magnitude > kLimit) magnitude = kLimit;  // saturate, no overflow
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int16_t ToInt16(std::string_view text) {
  // The low 16 bits are kept: 70000 gives 4464, and 65535 gives -1.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ToInt32(text)) & 0xFFFFu));
}

double ToDouble(std::string_view text) {
  text = SkipBlanks(text);
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // from_chars rejects a leading plus, so one is stripped here. A second sign means no number,
    // so "+-5" gives 0 instead of -5.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return 0.0;
  }
  double value = 0.0;
  // from_chars ignores the locale and stops at the first character it cannot use, so "1.5V" gives
  // 1.5.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  (void)end;
  // Out-of-range text and inf or nan spellings all give 0.
  if (ec != std::errc{} || !std::isfinite(value)) return 0.0;
  return value;
}

}  // namespace zelbase
