#pragma once
// The format table, the special-order data per board channel and the checks
// of the special-order dialog's typed values.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_services/app_error.h"
#include "eeprom/eeprom.h"

namespace wizard {

// The wizard's messages (GetErrMsg): 3001 "Error.", 3002 "Format Error.";
// any other code gives an empty text.
inline constexpr int32_t kMsgError = 3001;
inline constexpr int32_t kMsgFormatError = 3002;
std::string GetErrMsg(int32_t code);

// FormatScale: the scale of each format code; the count of a value v with
// code f is v x FormatScale[f].
inline constexpr const std::array<double, eeprom::kFormatCodes>& kFormatScale = eeprom::kFormatScale;
// The display names of the codes in the special-order dialog, in code order.
extern const std::array<std::string_view, eeprom::kFormatCodes> kFormatNames;

// The data of one special-order channel.
struct SupInfoType {
  double MaxV = 1.0;
  double MaxA = 1.0;
  int16_t FormatV = 9;
  int16_t FormatA = 9;
  bool operator==(const SupInfoType&) const = default;
};

// SupInfo: per node 1-32 and channel 1-4, in memory only. An entry remembers
// whether the user confirmed it in this run; until then it holds the start-up
// defaults, which never stand for a board's real ratings.
class SupInfoTable {
 public:
  static constexpr int kNodes = 32;
  static constexpr int kChannels = 4;

  // Throws "Subscript out of range" outside nodes 1-32 and channels 1-4.
  const SupInfoType& At(int node, int channel) const;
  bool Confirmed(int node, int channel) const;
  void Set(int node, int channel, const SupInfoType& info);

 private:
  static size_t Index(int node, int channel);
  std::array<SupInfoType, kNodes * kChannels> entries_{};
  std::array<bool, kNodes * kChannels> confirmed_{};
};

// The leading number of a typed text (blanks skipped, point as decimal
// separator, an optional exponent), kept as its decimal digits so that counts
// are checked exactly; no number reads as 0.
struct TypedNumber {
  bool negative = false;
  std::string digits;    // significant digits without leading zeros; empty for 0
  int64_t exponent = 0;  // value = digits x 10^exponent
  double value = 0;      // the same number as a double (may be infinite)
};
TypedNumber ReadLeadingNumber(std::string_view text);

// The check of one typed rating against its format code: nothing when it is
// accepted, else the message code (3001 count above 50000, or a value that no
// board word could hold; 3002 a count that is not a whole number, or a format
// code outside the list).
std::optional<int32_t> CheckCount(const TypedNumber& value, int formatCode);

// A rating as the dialog shows it: the shortest text that reads back as the
// same number, without leading blanks.
std::string RatingText(double value);

}  // namespace wizard
