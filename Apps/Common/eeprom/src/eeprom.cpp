/*
 * Maps each of the 37 EEPROM word indexes to a field of CEeprom and to its name through one table
 * of member pointers, and turns real values into word counts. WordAt and WordName both check the
 * index with IsWord before indexing kFields, so the table's order is the only link between an
 * index and a field. ToCount chains FormatScale and RoundToWord, and either step can refuse, which
 * yields nullopt.
 */
#include "eeprom/eeprom.h"

#include <cmath>
#include <limits>

namespace eeprom {
namespace {

// Holds a pointer to a CEeprom member and that member's name; the table stores no index because an
// entry's position is its index.
struct Field {
  int32_t CEeprom::*member;
  std::string_view name;
};

// Index, field and name of every word, in one table.
constexpr std::array<Field, kWordCount> kFields = {{
    {&CEeprom::iType, "iType"},
    {&CEeprom::id1, "id1"},
    {&CEeprom::id2, "id2"},
    {&CEeprom::iMaxV1, "iMaxV1"},
    {&CEeprom::iMaxI1, "iMaxI1"},
    {&CEeprom::iMaxV2, "iMaxV2"},
    {&CEeprom::iMaxI2, "iMaxI2"},
    {&CEeprom::iMaxV1Format, "iMaxV1Format"},
    {&CEeprom::iMaxI1Format, "iMaxI1Format"},
    {&CEeprom::iMaxV2Format, "iMaxV2Format"},
    {&CEeprom::iMaxI2Format, "iMaxI2Format"},
    {&CEeprom::iDavV1Offset, "iDavV1Offset"},
    {&CEeprom::iDavV1Gain, "iDavV1Gain"},
    {&CEeprom::iDavI1Offset, "iDavI1Offset"},
    {&CEeprom::iDavI1Gain, "iDavI1Gain"},
    {&CEeprom::iDavV2Offset, "iDavV2Offset"},
    {&CEeprom::iDavV2Gain, "iDavV2Gain"},
    {&CEeprom::iDavI2Offset, "iDavI2Offset"},
    {&CEeprom::iDavI2Gain, "iDavI2Gain"},
    {&CEeprom::iDacOVP1Offset, "iDacOVP1Offset"},
    {&CEeprom::iDacOVP1Gain, "iDacOVP1Gain"},
    {&CEeprom::iV1Upper, "iV1Upper"},
    {&CEeprom::iI1Upper, "iI1Upper"},
    {&CEeprom::iDacOVP2Offset, "iDacOVP2Offset"},
    {&CEeprom::iDacOVP2Gain, "iDacOVP2Gain"},
    {&CEeprom::iV2Upper, "iV2Upper"},
    {&CEeprom::iI2Upper, "iI2Upper"},
    {&CEeprom::iAdcV1Offset, "iAdcV1Offset"},
    {&CEeprom::iAdcV1Gain, "iAdcV1Gain"},
    {&CEeprom::iAdcI1Offset, "iAdcI1Offset"},
    {&CEeprom::iAdcI1Gain, "iAdcI1Gain"},
    {&CEeprom::iAdcV2Offset, "iAdcV2Offset"},
    {&CEeprom::iAdcV2Gain, "iAdcV2Gain"},
    {&CEeprom::iAdcI2Offset, "iAdcI2Offset"},
    {&CEeprom::iAdcI2Gain, "iAdcI2Gain"},
    {&CEeprom::iInfomation1, "iInfomation1"},
    {&CEeprom::iInfomation2, "iInfomation2"},
}};

// Guards every table lookup: 0 and 36 pass, while -1 and 37 fail.
bool IsWord(int index) { return index >= 0 && index < kWordCount; }

}  // namespace

int32_t* WordAt(CEeprom& image, int index) {
  // Applying the member pointer with .* to the caller's image returns the address of that object's
  // own field, so the pointer is valid only as long as the image is.
  return IsWord(index) ? &(image.*kFields[static_cast<size_t>(index)].member) : nullptr;
}

// Does the same lookup for a const image and gives read-only access.
const int32_t* WordAt(const CEeprom& image, int index) {
  return IsWord(index) ? &(image.*kFields[static_cast<size_t>(index)].member) : nullptr;
}

// The names are string literals, so the returned views never dangle; an out-of-range index gives
// an empty view.
std::string_view WordName(int index) { return IsWord(index) ? kFields[static_cast<size_t>(index)].name : ""; }

std::optional<double> FormatScale(int formatCode) {
  // kFormatCodes is 10, so only codes 0 to 9 index kFormatScale.
  if (formatCode < 0 || formatCode >= kFormatCodes) return std::nullopt;
  return kFormatScale[static_cast<size_t>(formatCode)];
}

std::optional<int32_t> RoundToWord(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // std::nearbyint follows the thread's current rounding mode, so a mode changed elsewhere with
  // fesetround would change every count.
  const double rounded = std::nearbyint(value);  // the default mode: halves to even
  // The range test is done in double before the cast, because casting an out-of-range double to
  // int32_t is undefined; 2147483648.0 is refused, while -2147483648.0 is accepted.
  if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(rounded);
}

// For example, 37.8 with code 3 gives scale 100; the product lands within rounding error of 3780,
// and nearbyint returns 3780.
std::optional<int32_t> ToCount(double value, int formatCode) {
  const auto scale = FormatScale(formatCode);
  if (!scale) return std::nullopt;
  // A huge value times the scale can overflow to infinity, and RoundToWord's isfinite test then
  // returns nullopt.
  return RoundToWord(value * *scale);
}

}  // namespace eeprom
