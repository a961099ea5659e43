/*
 * Builds the controller's command texts and reads its replies: the identification reply,
 * hexadecimal board words, the DriverSetup HashCode table and the channel status byte. It also
 * writes rejected values as message text. The functions keep no state. Blanks and hex digits are
 * tested by hand and reals are written with to_chars, so the current locale never changes a
 * result.
 */
#include "protocol/driver_commands.h"

#include <charconv>
#include <cmath>

namespace vandrel7300::protocol {

namespace {

// The six characters isspace takes in the C locale, tested without a locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Callers treat a negative result as a character that is not a hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A run of one or more characters other than a comma, up to the comma that ends it.
std::optional<std::string_view> FieldUpToComma(std::string_view& rest) {
  const size_t comma = rest.find(',');
  // A comma at the front (an empty field) and no comma at all both fail, and `rest` is then left
  // unchanged.
  if (comma == 0 || comma == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(0, comma);
  rest.remove_prefix(comma + 1);
  return field;
}

}  // namespace

std::optional<Identity> ScanIdentity(std::string_view reply) {
  // Example: "VANDREL ELECTRONICS CORP.,RMC7300,X, 2.1\n" gives model "RMC7300" and firmware
  // "2.1"; the second field is skipped.
  if (!reply.starts_with(kMaker)) return std::nullopt;
  std::string_view rest = reply.substr(kMaker.size());
  const auto model = FieldUpToComma(rest);
  if (!model || !FieldUpToComma(rest)) return std::nullopt;
  // The last field: white space skipped, then the run up to the next white space.
  size_t start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  size_t end = start;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  if (end == start) return std::nullopt;
  // The family is checked only once the whole reply has scanned, and any text after the third
  // field's run is ignored.
  if (!model->starts_with(kModelFamily)) return std::nullopt;
  return Identity{std::string(*model), std::string(rest.substr(start, end - start))};
}

std::string ErrorFlagsMessage(int32_t flags) {
  static constexpr std::string_view kTexts[] = {"Header error;", "Argument error;", "Value error;",
                                                "Connection error;", "Communication error;"};
  std::string message;
  // Bit 0 is the first text; bits above 4 are ignored. Example: flags 5 gives "Header error;Value
  // error;".
  for (size_t bit = 0; bit < std::size(kTexts); ++bit)
    if (flags & (1 << bit)) message += kTexts[bit];
  return message;
}

std::string BoardQuery(int node) { return "[BOARD? " + std::to_string(node); }
std::string BoardPointer(int node) { return "[NODE " + std::to_string(node); }
std::string EepromWordQuery(int index) { return "[EEPR? " + std::to_string(index) + ",2"; }

bool IsErrorReply(std::string_view reply) { return reply.starts_with("ERR"); }

std::optional<int32_t> ParseHexReply(std::string_view reply) {
  // An "ERR" reply is rejected before any digit is read.
  if (IsErrorReply(reply)) return std::nullopt;
  size_t i = 0;
  while (i < reply.size() && IsBlank(reply[i])) ++i;
  uint32_t value = 0;
  size_t digits = 0;
  // Reading stops at the first character that is not a hex digit, so trailing text is ignored: "
  // 22\r\n" gives 0x22, which is 34.
  for (; i < reply.size() && HexValue(reply[i]) >= 0; ++i, ++digits) {
    // With at most eight digits a uint32_t cannot overflow. A ninth digit fails, and values above
    // 0x7FFFFFFF wrap to negative in the cast.
    if (digits >= 8) return std::nullopt;  // beyond a board word by far
    value = value * 16 + static_cast<uint32_t>(HexValue(reply[i]));
  }
  if (digits == 0) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string ChannelName(int node, int channel) {
  return "N" + std::to_string(node) + "!C" + std::to_string(channel);
}

std::optional<HashTable> ParseHashCode(std::string_view code) {
  HashTable table{};
  size_t next = 0;
  // Example: "0F-A0" fills the first four entries with 0, 15, 10 and 0, and later nodes stay 0.
  // More than 36 digits fails.
  for (const char c : code) {
    if (c == '-') continue;
    const int value = HexValue(c);
    if (value < 0 || next >= table.size()) return std::nullopt;
    table[next++] = static_cast<uint8_t>(value);
  }
  return table;
}

std::optional<std::string_view> HashCodeOf(std::string_view driverSetup) {
  const size_t at = driverSetup.find(kHashCodeKey);
  if (at == std::string_view::npos) return std::nullopt;
  // Everything after the key is returned, so any text after the code makes ParseHashCode find it
  // unusable.
  return driverSetup.substr(at + kHashCodeKey.size());
}

bool HashNames(const HashTable& table, int node, int channel) {
  // Expects node 1 to 36 and channel 1 to 4. Channel 1 tests bit 8 and channel 4 tests bit 1, so
  // entry 0xA names channels 1 and 3.
  return (table[static_cast<size_t>(node - 1)] & (8 >> (channel - 1))) != 0;
}

std::optional<bool> DecodeState(int32_t boardCode, int channel, int32_t state, uint8_t s) {
  // Boards 34 and 35 report over-current and constant power; board 1 shares their bits for the
  // first three states.
  const bool digitalPower = boardCode == 34 || boardCode == 35;
  const bool regulating = boardCode == 1 || digitalPower;
  switch (state) {
    case 0:  // constant voltage
      if (regulating) return (s & 0x01) != 0;
      if (boardCode == 33) return (s & 0x02) != 0;
      return false;
    case 1:  // constant current
      if (regulating) return (s & 0x02) != 0;
      if (boardCode == 33) return (s & 0x01) != 0;
      // Board 17 keeps one constant-current bit per channel, bit channel-1 for channels 1 to 8;
      // channel 3 tests 0x04.
      if (boardCode == 17) return channel >= 1 && channel <= 8 && (s & (1 << (channel - 1))) != 0;
      return false;
    case 2:  // over-voltage
      if (regulating) return (s & 0x04) != 0;
      if (boardCode == 33) return (s & 0x20) != 0;
      return false;
    case 3:  // over-current
      return digitalPower && (s & 0x10) != 0;
    case 4:  // unregulated
      // Unregulated means neither the constant-voltage nor the constant-current bit is set; boards
      // 34 and 35 also need the constant-power bit 0x40 clear.
      if (boardCode == 1 || boardCode == 33) return (s & 0x03) == 0;
      if (digitalPower) return (s & 0x43) == 0;
      return false;
    case 1001:  // constant power
      return digitalPower && (s & 0x40) != 0;
    default:
      // An unknown state gives nullopt, while a known state a board does not report gives false.
      return std::nullopt;
  }
}

std::string IntText(int64_t value) { return std::to_string(value); }

std::string RealText(double value) {
  // Handled before to_chars, so every NaN is written "nan" whatever its sign bit.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // 400 characters hold the fixed form of the largest double (309 integer digits, sign, point and
  // six decimals). Example: 2.5 gives "2.500000".
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

}  // namespace vandrel7300::protocol
