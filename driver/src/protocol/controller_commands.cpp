/*
 * Builds the controller's command texts and parses its replies with small hand-written scanners,
 * so results do not depend on the process locale. Command builders join a word, a blank and
 * decimal or four-digit hexadecimal arguments. Board commands sent over LON share one quoted
 * prefix built by LonPrefix. Reply parsers skip leading white space, stop at the first character
 * that does not fit, and return 0 or nullopt instead of throwing. BroadcastCount scales a real
 * through its shortest decimal text, so the count matches the digits the caller wrote.
 */
#include "protocol/controller_commands.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "os/c_locale_number.h"

namespace rmc7300::protocol {
namespace {

using os::SkipDigits;

size_t SkipSpace(std::string_view s, size_t i) { return os::SkipCSpace(s, i); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Matches the C-locale white-space set: the blank plus tab, line feed, vertical tab, form feed and
// carriage return (0x09-0x0D).
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendInt(std::string& out, int64_t value) { out += os::DecimalText(value); }

void AppendHex4(std::string& out, int32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Only the low 16 bits are written, always as exactly four upper-case digits: -1 gives "FFFF"
  // and 0x12345 gives "2345".
  const uint32_t v = static_cast<uint32_t>(value) & 0xFFFFu;
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

// A hexadecimal number as scanf's "%x" reads it: white space, optional sign,
// optional "0x", hex digits. nullopt without any digit.
std::optional<uint32_t> ScanHex(std::string_view s) {
  size_t i = SkipSpace(s, 0);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The "0x" prefix is skipped only when a hex digit follows it, so "0x" alone reads as the single
  // digit 0 and stops at the x.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && HexValue(s[i + 2]) >= 0) i += 2;
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < s.size() && HexValue(s[i]) >= 0; ++i, ++digits) value = value * 16u + static_cast<uint32_t>(HexValue(s[i]));
  if (digits == 0) return std::nullopt;
  // A minus sign negates in unsigned arithmetic, modulo 2^32: "-1" gives 0xFFFFFFFF. Digits beyond
  // eight shift the high ones out the same way.
  return negative ? 0u - value : value;
}

int32_t ExtendBit15(uint32_t value) {
  // A set bit 15 makes the 16-bit word negative: 0x8000 gives -32768 and 0xFFFF gives -1.
  if (value & 0x8000u) value |= 0xFFFF0000u;
  return static_cast<int32_t>(value);
}

// scanf's "%d.%d": two integers joined by a point (white space allowed before
// each integer, as %d skips it).
bool ScanMajorMinor(std::string_view s, int& major, int& minor) {
  auto scanInt = [&](size_t& i, int& out) {
    i = SkipSpace(s, i);
    size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t end = SkipDigits(s, i);
    if (end == i) return false;
    // The sign stays in the substring so that ParseIntReply applies it: "1.-2" gives major 1 and
    // minor -2.
    out = ParseIntReply(s.substr(start, end - start));
    i = end;
    return true;
  };
  size_t i = 0;
  if (!scanInt(i, major)) return false;
  // The point must follow the major digits directly, so "1 .2" is rejected. "1. 2" is accepted,
  // because the minor number may have white space before it.
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  return scanInt(i, minor);
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // Every comma starts a new field, so "a,,b," gives four fields and an empty text gives one
    // empty field. CheckIdentity relies on these counts.
    fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool IsSafeQuotedArgument(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Rejects the double quote, the semicolon, DEL and every byte below 0x20. Bytes of 0x80 and
    // above pass.
    if (byte == '"' || byte == ';' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// With node 5 this gives "[LON? 1, 5, \"". The caller appends the argument and the closing quote.
std::string LonPrefix(std::string_view word, int node) {
  std::string text(word);
  text += ' ';
  AppendInt(text, kLonNumber);
  text += ", ";
  AppendInt(text, node);
  text += ", \"";
  return text;
}

}  // namespace

std::string FormatInt(std::string_view word, int32_t value) {
  std::string text(word);
  text.push_back(' ');
  text += os::DecimalText(value);
  return text;
}

std::optional<std::string> FormatReal(std::string_view word, double value, int decimals, std::string_view suffix) {
  auto number = os::FixedText(value, decimals);
  if (!number) return std::nullopt;
  std::string text(word);
  text.push_back(' ');
  text += *number;
  text.append(suffix);
  return text;
}

std::string QueryText(std::string_view word) {
  std::string text(word);
  text.push_back('?');
  return text;
}

int32_t ParseIntReply(std::string_view reply) {
  size_t i = SkipSpace(reply, 0);
  bool negative = false;
  if (i < reply.size() && (reply[i] == '+' || reply[i] == '-')) negative = reply[i++] == '-';
  int64_t value = 0;
  // The limit is one above INT32_MAX, so "-2147483648" still reaches INT32_MIN. Clamping inside
  // the loop keeps long digit runs from overflowing int64.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < reply.size() && IsDigit(reply[i]); ++i) {
    value = value * 10 + (reply[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  // Only the positive side needs clamping here: "3000000000" gives INT32_MAX, and "-3000000000"
  // gives INT32_MIN because the magnitude was held at the limit.
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

std::optional<double> ParseRealReplyChecked(std::string_view reply) { return os::ParseLeadingReal(reply); }

std::string_view BroadcastOutput(bool on) { return on ? "BCOUT 1" : "BCOUT 0"; }

IdentityCheck CheckIdentity(std::string_view reply) {
  IdentityCheck check;
  const auto fields = SplitFields(reply);
  // With fewer than two fields, model stays unset and the caller keeps its earlier model name.
  if (reply.empty() || fields.size() < 2) return check;
  check.model = std::string(fields[1]);
  if (check.model->find(kModelFamily) == std::string::npos) {
    check.model->clear();
    return check;
  }
  if (fields.size() < 4) return check;
  int major = 0, minor = 0;
  if (!ScanMajorMinor(fields[3], major, minor)) return check;
  // Each part keeps only its low byte: "2.10" gives 2*256+10 = 522, and "1.300" gives 256+44 = 300
  // because 300 & 0xFF is 44.
  check.version = static_cast<int16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
  check.ok = true;
  return check;
}

std::optional<int32_t> BroadcastCount(double value, int formatCode) {
  if (!std::isfinite(value)) return std::nullopt;
  // Code 0 multiplies by 10^5, code 5 by 1 and code 9 divides by 10^4.
  const int shift = (formatCode >= 0 && formatCode <= 9) ? 5 - formatCode : 0;
  // The shortest decimal text that reads back as `value` is the number the
  // caller wrote; shift its decimal point instead of multiplying in binary.
  char buf[40];
  // With no precision given, to_chars writes the shortest form that reads back as the same double:
  // 0.57 becomes "5.7e-01".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (IsDigit(c)) digits.push_back(c);
  // The exponent text, such as "-01", goes through the same integer parser. Scientific output
  // always contains an "e".
  const int exponent = ParseIntReply(text.substr(ePos + 1));
  // value = digits * 10^(exponent - (digits - 1)); scaled by 10^shift.
  const int power = exponent - static_cast<int>(digits.size() - 1) + shift;
  if (power < 0) {
    const size_t drop = static_cast<size_t>(-power);
    // Tracing 12.3456 with code 2: digits "123456", exponent 1, shift 3, power 1-5+3 = -1, one
    // digit dropped, count 12345. Dropping every digit truncates to 0.
    digits = drop >= digits.size() ? std::string("0") : digits.substr(0, digits.size() - drop);
  } else {
    // The check comes before zeros are appended, so a huge power never builds a long string.
    if (digits.size() + static_cast<size_t>(power) > 11) return std::nullopt;
    digits.append(static_cast<size_t>(power), '0');
  }
  if (digits.size() > 11) return std::nullopt;
  int64_t count = 0;
  for (char c : digits) count = count * 10 + (c - '0');
  // A negative zero ("-0e+00") still yields 0.
  if (negative) count = -count;
  if (count > std::numeric_limits<int32_t>::max() || count < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(count);
}

std::string BoardPointer(int node) { return FormatInt("[NODE", node); }

std::string EepromRead(int index) {
  std::string text = FormatInt("[EEPR?", index);
  text += ",2";
  return text;
}

std::string EepromWrite(int index, int32_t value) {
  std::string text = FormatInt("[EEPW", index);
  text += ",2,\"";
  AppendHex4(text, value);
  text += '"';
  return text;
}

std::string NodeSelect(int node) { return FormatInt("NODE", node); }
std::string ChannelSelect(int channel) { return FormatInt("CH", channel); }
std::string NodeAssign(int node) { return FormatInt("NASSIGN", node); }
std::string NodeRelease(int node) { return FormatInt("[DISCONNECT", node); }

int32_t ParseEepromWord(std::string_view reply) {
  // Any "ERR" anywhere in the reply gives 0, so an error reply reads the same as a stored zero.
  if (reply.find("ERR") != std::string_view::npos) return 0;
  const auto value = ScanHex(reply);
  return value ? ExtendBit15(*value) : 0;
}

std::string AdcQuery(int moduleTypeId, int node, int index) {
  std::string text = LonPrefix("[LON?", node);
  // Types 1 and 2 answer all four words to one query. Other types need the pair number: index 5
  // gives (5-1)/2 = 2, that is "0202".
  if (moduleTypeId == 1 || moduleTypeId == 2) {
    text += "02";
  } else {
    text += "020";
    AppendInt(text, (index - 1) / 2);
  }
  text += '"';
  return text;
}

int AdcWordPlace(int moduleTypeId, int index) {
  if (moduleTypeId == 1 || moduleTypeId == 2) return index;
  // Each reply of the other types holds one pair, so index 4 is place 2 of the "0201" reply.
  return (index % 2 == 1) ? 1 : 2;
}

std::optional<int32_t> ParseAdcWord(std::string_view reply, int place) {
  if (place < 1) return std::nullopt;
  // Words start after the two-character code: place 1 at offset 2, place 2 at offset 6, so place 2
  // needs at least 10 characters.
  const size_t pos = 2 + 4 * static_cast<size_t>(place - 1);
  if (reply.size() < pos + 4) return std::nullopt;
  uint32_t value = 0;
  size_t digits = 0;
  for (char c : reply.substr(pos, 4)) {
    // Parsing stops at the first non-hex character, so "12G4" reads as 0x12. Only a non-hex first
    // character gives nullopt.
    if (HexValue(c) < 0) break;
    value = value * 16u + static_cast<uint32_t>(HexValue(c));
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return ExtendBit15(value);
}

std::optional<std::string> LonMessage(int node, std::string_view message) {
  // The check runs before any text is built, so a rejected message yields no command at all.
  if (!IsSafeQuotedArgument(message)) return std::nullopt;
  std::string text = LonPrefix("[LON", node);
  text.append(message);
  text += '"';
  return text;
}

std::optional<std::string> LonQuery(int node, std::string_view message) {
  if (!IsSafeQuotedArgument(message)) return std::nullopt;
  std::string text = LonPrefix("[LON?", node);
  text.append(message);
  text += '"';
  return text;
}

std::optional<std::string> ParseLonReply(std::string_view reply) {
  if (reply.empty() || reply.front() != '"') return std::nullopt;
  // White space right after the opening quote is skipped, and the run ends at the next white
  // space: "\" AB CD\"" gives "AB".
  size_t start = SkipSpace(reply, 1);
  size_t end = start;
  while (end < reply.size() && !IsSpace(reply[end])) ++end;
  if (end == start) return std::nullopt;
  return std::string(reply.substr(start, end - start));
}

std::string DacIntroduce(int moduleTypeId, int node, const std::array<int32_t, 6>& dacWords) {
  std::string text = LonPrefix("[LON", node);
  text += "01";
  if (moduleTypeId == 1) {
    // Type 1 sends all six words, 24 hex digits after "01". Other types skip the third and sixth
    // words and send 16 digits.
    for (int32_t word : dacWords) AppendHex4(text, word);
  } else {
    for (size_t i : {0u, 1u, 3u, 4u}) AppendHex4(text, dacWords[i]);
  }
  text += '"';
  return text;
}

std::string SupplySelect(int node, int channel) {
  std::string text = FormatInt("NODE", node);
  // Node and channel go in one text joined by ";", the separator that IsSafeQuotedArgument keeps
  // out of LON messages.
  text += ";CH ";
  AppendInt(text, channel);
  return text;
}

std::string_view Output(bool on) { return on ? "OUT 1" : "OUT 0"; }
std::string_view Remote(bool on) { return on ? "REM 1" : "REM 0"; }

}  // namespace rmc7300::protocol
