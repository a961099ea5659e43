#pragma once
// The board EEPROM image: 37 words per control board, their indexes and
// names, and the conversion of a value into the count that a word stores.
// Shared by every utility program that reads or writes board words through
// Module.EepData; plain C++, no COM.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace eeprom {

inline constexpr int kWordCount = 37;

// The word indexes. The two channels are laid out differently from group to
// group; the per-channel functions below give the index for channel 1 or 2.
enum Word : int {
  kType = 0,  // board code: 0 no board, 1-15 analogue (its module type), 16 and up digital
  kId1 = 1,   // analogue: track id of channel 1; digital: the board's module type id
  kId2 = 2,
  kMaxV1 = 3,
  kMaxI1 = 4,
  kMaxV2 = 5,
  kMaxI2 = 6,
  kMaxV1Format = 7,
  kMaxI1Format = 8,
  kMaxV2Format = 9,
  kMaxI2Format = 10,
  kDavV1Offset = 11,
  kDavV1Gain = 12,
  kDavI1Offset = 13,
  kDavI1Gain = 14,
  kDavV2Offset = 15,
  kDavV2Gain = 16,
  kDavI2Offset = 17,
  kDavI2Gain = 18,
  kDacOvp1Offset = 19,
  kDacOvp1Gain = 20,
  kV1Upper = 21,
  kI1Upper = 22,
  kDacOvp2Offset = 23,
  kDacOvp2Gain = 24,
  kV2Upper = 25,
  kI2Upper = 26,
  kAdcV1Offset = 27,
  kAdcV1Gain = 28,
  kAdcI1Offset = 29,
  kAdcI1Gain = 30,
  kAdcV2Offset = 31,
  kAdcV2Gain = 32,
  kAdcI2Offset = 33,
  kAdcI2Gain = 34,
  kInfomation1 = 35,  // the channel's ModelInfo bits (low 16)
  kInfomation2 = 36,
};

// One board's image as the programs keep it: one signed field per word, in
// index order, all 0 when made.
struct CEeprom {
  int32_t iType = 0;
  int32_t id1 = 0;
  int32_t id2 = 0;
  int32_t iMaxV1 = 0;
  int32_t iMaxI1 = 0;
  int32_t iMaxV2 = 0;
  int32_t iMaxI2 = 0;
  int32_t iMaxV1Format = 0;
  int32_t iMaxI1Format = 0;
  int32_t iMaxV2Format = 0;
  int32_t iMaxI2Format = 0;
  int32_t iDavV1Offset = 0;
  int32_t iDavV1Gain = 0;
  int32_t iDavI1Offset = 0;
  int32_t iDavI1Gain = 0;
  int32_t iDavV2Offset = 0;
  int32_t iDavV2Gain = 0;
  int32_t iDavI2Offset = 0;
  int32_t iDavI2Gain = 0;
  int32_t iDacOVP1Offset = 0;
  int32_t iDacOVP1Gain = 0;
  int32_t iV1Upper = 0;
  int32_t iI1Upper = 0;
  int32_t iDacOVP2Offset = 0;
  int32_t iDacOVP2Gain = 0;
  int32_t iV2Upper = 0;
  int32_t iI2Upper = 0;
  int32_t iAdcV1Offset = 0;
  int32_t iAdcV1Gain = 0;
  int32_t iAdcI1Offset = 0;
  int32_t iAdcI1Gain = 0;
  int32_t iAdcV2Offset = 0;
  int32_t iAdcV2Gain = 0;
  int32_t iAdcI2Offset = 0;
  int32_t iAdcI2Gain = 0;
  int32_t iInfomation1 = 0;
  int32_t iInfomation2 = 0;
};

// The field of word `index`; nullptr for an index outside 0-36.
int32_t* WordAt(CEeprom& image, int index);
const int32_t* WordAt(const CEeprom& image, int index);

// The field name of word `index` ("iType" ... "iInfomation2"); empty outside 0-36.
std::string_view WordName(int index);

// ---------------------------------------------------------------- per channel (1 or 2)

constexpr int ModelIdWord(int channel) { return channel; }
constexpr int MaxVoltageWord(int channel) { return 1 + 2 * channel; }
constexpr int MaxCurrentWord(int channel) { return 2 + 2 * channel; }
constexpr int VoltageFormatWord(int channel) { return 5 + 2 * channel; }
constexpr int CurrentFormatWord(int channel) { return 6 + 2 * channel; }
constexpr int DacVoltageOffsetWord(int channel) { return 7 + 4 * channel; }
constexpr int DacVoltageGainWord(int channel) { return 8 + 4 * channel; }
constexpr int DacCurrentOffsetWord(int channel) { return 9 + 4 * channel; }
constexpr int DacCurrentGainWord(int channel) { return 10 + 4 * channel; }
constexpr int OvpOffsetWord(int channel) { return 15 + 4 * channel; }
constexpr int OvpGainWord(int channel) { return 16 + 4 * channel; }
constexpr int VoltageUpperWord(int channel) { return 17 + 4 * channel; }
constexpr int CurrentUpperWord(int channel) { return 18 + 4 * channel; }
constexpr int AdcVoltageOffsetWord(int channel) { return 23 + 4 * channel; }
constexpr int AdcVoltageGainWord(int channel) { return 24 + 4 * channel; }
constexpr int AdcCurrentOffsetWord(int channel) { return 25 + 4 * channel; }
constexpr int AdcCurrentGainWord(int channel) { return 26 + 4 * channel; }
constexpr int ModelInfoWord(int channel) { return 34 + channel; }

// ---------------------------------------------------------------- counts

inline constexpr int kFormatCodes = 10;

// The scale of each format code: a value times FormatScale[code] is its count
// (100000 for code 0 down to 0.0001 for code 9).
inline constexpr std::array<double, kFormatCodes> kFormatScale = {100000.0, 10000.0, 1000.0, 100.0, 10.0,
                                                                    1.0,      0.1,     0.01,   0.001, 0.0001};

// The scale of a format code; nullopt outside 0-9.
std::optional<double> FormatScale(int formatCode);

// A real value rounded to the nearest 32-bit integer, halves to the even
// neighbour. nullopt for NaN, infinity and values beyond 32 bits.
std::optional<int32_t> RoundToWord(double value);

// The count of `value` with `formatCode`: value x FormatScale, rounded as
// RoundToWord. nullopt for a code outside 0-9 and where RoundToWord gives none.
std::optional<int32_t> ToCount(double value, int formatCode);

// What a board keeps of a written value, as Module.EepData reads it back: the
// low 16 bits, sign-extended (40000 reads back as -25536).
constexpr int32_t StoredWord(int32_t value) {
  const int32_t low = value & 0xFFFF;
  return low >= 0x8000 ? low - 0x10000 : low;
}

}  // namespace eeprom
