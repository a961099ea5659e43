/*
 * Holds the format names, the message texts, the per-channel special-order table and the parsing
 * and checking of typed ratings. ReadLeadingNumber turns a typed text into exact decimal digits
 * plus a double. CheckCount shifts those digits by the format code's scale and compares the count
 * with 50000 digit by digit, so a rating right at the limit is judged exactly. SupInfoTable keeps
 * its entries and their confirmed flags in two parallel arrays under one index, and only Set
 * raises a flag. RatingText gives the shortest text that reads back as the same rating.
 */
#include "sup_info.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace wizard {

// Position k holds the name of format code k; code 3 reads xxx.xx, two places behind the point,
// which fits its scale of 10^(5-3) = 100.
const std::array<std::string_view, eeprom::kFormatCodes> kFormatNames = {
    "0.xxxxx", "x.xxxx", "xx.xxx", "xxx.xx", "xxxx.x", "xxxxx.0", "xxxxx0.0", "xxxxx00.0", "xxxxx000.0", "xxxxx0000.0"};

std::string GetErrMsg(int32_t code) {
  switch (code) {
    case kMsgError: return "Error.";
    case kMsgFormatError: return "Format Error.";
    default: return {};
  }
}

size_t SupInfoTable::Index(int node, int channel) {
  if (node < 1 || node > kNodes || channel < 1 || channel > kChannels) throw apps::SubscriptOutOfRange();
  // Row-major with four channels per node: node 2, channel 3 lands at 1 x 4 + 2 = 6.
  return static_cast<size_t>((node - 1) * kChannels + (channel - 1));
}

const SupInfoType& SupInfoTable::At(int node, int channel) const { return entries_[Index(node, channel)]; }
bool SupInfoTable::Confirmed(int node, int channel) const { return confirmed_[Index(node, channel)]; }
void SupInfoTable::Set(int node, int channel, const SupInfoType& info) {
  const size_t i = Index(node, channel);
  entries_[i] = info;
  // Only Set marks an entry confirmed; At on an untouched entry returns the SupInfoType defaults.
  confirmed_[i] = true;
}

TypedNumber ReadLeadingNumber(std::string_view text) {
  TypedNumber n;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t start = i;
  // The sign is kept out of digits, but start stays before it so the double read below carries the
  // sign.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  std::string digits;
  int64_t exponent = 0;
  bool any = false;
  // Digits before and after the point go into one string, and each digit after the point lowers
  // the exponent by one: 12.50 gives 1250 x 10^-2.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, any = true) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, any = true) {
      digits += text[i];
      --exponent;
    }
  }
  // A text without a single digit, such as a lone sign or point, reads as 0 without a sign.
  if (!any) return {};
  size_t end = i;
  // An e without digits after it is not consumed; end stays after the mantissa, so 3e reads as 3.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    int64_t e = 0;
    bool expDigits = false;
    for (; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])); ++j, expDigits = true)
      e = std::min<int64_t>(e * 10 + (text[j] - '0'), 1'000'000);
    if (expDigits) {
      exponent += negativeExponent ? -e : e;
      end = j;
    }
  }
  // Leading zeros are dropped and trailing zeros move into the exponent: 12.50e1 gives 1250 x
  // 10^-1, then 125 x 10^0. Only zeros give empty digits and exponent 0.
  const size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) {
    digits.clear();
    exponent = 0;
  } else {
    digits.erase(0, firstNonZero);
    while (digits.back() == '0') {
      digits.pop_back();
      ++exponent;
    }
  }
  n.digits = digits;
  n.exponent = digits.empty() ? 0 : exponent;
  // The double of the same text, read in the C locale whatever the user's locale.
  const std::string number(text.substr(start, end - start));
  const char* first = number.data();
  // std::from_chars accepts no leading plus, so it is stepped over; a minus stays in place.
  if (*first == '+') ++first;
  double value = 0;
  const auto result = std::from_chars(first, number.data() + number.size(), value);
  // Example: 1e400 has 1 digit and exponent 400, 1 + 400 > 0, so the double becomes infinity;
  // 1e-400 gives 1 - 400 < 0 and so 0.
  if (result.ec == std::errc::result_out_of_range)  // beyond a double: infinite, or too small: 0
    value = static_cast<int64_t>(digits.size()) + exponent > 0
                ? (n.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity())
                : 0.0;
  n.value = value;
  return n;
}

namespace {

constexpr int64_t kMaxCount = 50000;

// The count's magnitude compared with `limit`: -1 below, 0 equal, 1 above.
// digits x 10^exponent with the count's exponent already applied.
int CompareMagnitude(const std::string& digits, int64_t exponent, int64_t limit) {
  if (digits.empty()) return limit > 0 ? -1 : 0;
  // integerDigits counts the places before the point: digits 5 with exponent 4 stand for 50000,
  // five places, the same count as the limit.
  const int64_t integerDigits = static_cast<int64_t>(digits.size()) + exponent;
  const std::string limitText = std::to_string(limit);
  const auto limitDigits = static_cast<int64_t>(limitText.size());
  if (integerDigits != limitDigits) return integerDigits < limitDigits ? -1 : 1;
  // Same number of integer digits: compare digit by digit.
  for (int64_t k = 0; k < limitDigits; ++k) {
    const char d = k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
    if (d != limitText[static_cast<size_t>(k)]) return d < limitText[static_cast<size_t>(k)] ? -1 : 1;
  }
  // When all of the limit's digits match, any digits left over are a fraction above it: 50000.1 is
  // digits 500001, exponent -1, and gives 1.
  return static_cast<int64_t>(digits.size()) > limitDigits ? 1 : 0;
}

}  // namespace

std::optional<int32_t> CheckCount(const TypedNumber& value, int formatCode) {
  // A format code outside the list is reported as a format error before the value is looked at.
  if (formatCode < 0 || formatCode >= eeprom::kFormatCodes) return kMsgFormatError;
  // FormatScale[f] is 10^(5 - f): the count is the typed digits shifted by that.
  const int64_t exponent = value.exponent + (5 - formatCode);
  // Example: 18.9 is 189 x 10^-1; with code 3 the exponent becomes 1, a count of 1890, below 50000
  // and whole, so it is accepted. With code 5 the exponent is -1 and the check below gives 3002.
  if (!value.negative && CompareMagnitude(value.digits, exponent, kMaxCount) > 0) return kMsgError;
  // A negative count passes; one that no 32-bit word can take is refused like a large one.
  if (value.negative && CompareMagnitude(value.digits, exponent, std::numeric_limits<int32_t>::max()) > 0)
    return kMsgError;
  if (!std::isfinite(value.value)) return kMsgError;
  // This check comes last, so a count that is both too large and not whole reports 3001.
  if (exponent < 0) return kMsgFormatError;  // digits remain behind the point
  return std::nullopt;
}

std::string RatingText(double value) {
  char text[64];
  // std::to_chars without a format gives the shortest text that reads back as the same double, and
  // 64 characters hold any double.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace wizard
