/*
 * Turns two measured calibration points into the four EEPROM words of a quantity, two OVP trip
 * codes into the OVP words, and values into DAC codes. Every division goes through Divide and
 * every result through Word, so a zero denominator or a result out of range throws before the
 * caller writes anything. ChannelOf folds any channel other than 1 into 2 when word indexes are
 * picked.
 */
#include "coefficients.h"

#include <cmath>
#include <limits>
#include <string>

#include "app_error.h"
#include "eeprom/eeprom.h"

namespace calib {
namespace {

constexpr int32_t kMinWord = -32768;  // a word as read back, sign-extended
constexpr int32_t kMaxWord = 65535;   // a word as written unsigned (gains above 32767)
constexpr int32_t kEqualAdcGain = 32767;

// The zero test comes first and the finiteness test second: 1e308 / 1e-10 has a non-zero
// denominator but an infinite quotient and throws Overflow.
double Divide(double numerator, double denominator) {
  if (denominator == 0) throw DivisionByZero();
  const double result = numerator / denominator;
  if (!std::isfinite(result)) throw Overflow();
  return result;
}

// Accepts -32768..65535, the union of signed and unsigned 16-bit readings; 70000 throws with the
// rounded number in the message.
int32_t Word(double value) {
  const int32_t rounded = RoundHalfEven(value);
  if (rounded < kMinWord || rounded > kMaxWord) {
    throw AppError(err::kOverflow, "Overflow: the coefficient " + std::to_string(rounded) +
                                       " does not fit an EEPROM word");
  }
  return rounded;
}

int ChannelOf(int channel) { return channel == 1 ? 1 : 2; }

}  // namespace

// eeprom::RoundToWord returns an empty optional for a value it cannot round, which becomes
// Overflow here.
int32_t RoundHalfEven(double value) {
  const auto rounded = eeprom::RoundToWord(value);
  if (!rounded) throw Overflow();
  return *rounded;
}

int32_t DacCode(double value) {
  const int32_t code = RoundHalfEven(value);
  if (code < 0 || code > kMaxDacCode) {
    throw AppError(err::kOverflow, "Overflow: the DAC code " + std::to_string(code) + " is outside 0 to 32767");
  }
  return code;
}

// Example: maximum 10, measured 0.5 and 9.5, DAC codes 1000 and 30000 give mo 0.05, mg 0.95, gain
// (1000 - 30000) / -0.9 = 32222.2 and offset 1000 - 32222.2 x 0.05 = -611.1, written as -611 and
// 32222.
CoefficientWords ComputeCoefficients(const MeasuredPoints& p) {
  const double mo = Divide(p.offsetValue, p.maximum);
  const double mg = Divide(p.gainValue, p.maximum);
  const double gain = Divide(p.dacOffset - p.dacGain, mo - mg);
  const double offset = p.dacOffset - gain * mo;
  double adcGain = kEqualAdcGain;
  double adcOffset = 0;
  // Equal ADC readings keep the defaults 32767 and 0 instead of computing a zero ADC gain.
  if (p.adcOffset != p.adcGain) {
    adcGain = Divide(p.adcOffset - p.adcGain, mo - mg);
    adcOffset = p.adcOffset - adcGain * mo;
  }
  return {Word(offset), Word(gain), Word(adcOffset), Word(adcGain)};
}

// The order matches CoefficientWords, so indexes[i] receives words[i].
std::array<int16_t, 4> CoefficientWordIndexes(Quantity quantity, int channel) {
  const int c = ChannelOf(channel);
  if (quantity == Quantity::kVoltage) {
    return {static_cast<int16_t>(eeprom::DacVoltageOffsetWord(c)), static_cast<int16_t>(eeprom::DacVoltageGainWord(c)),
            static_cast<int16_t>(eeprom::AdcVoltageOffsetWord(c)), static_cast<int16_t>(eeprom::AdcVoltageGainWord(c))};
  }
  return {static_cast<int16_t>(eeprom::DacCurrentOffsetWord(c)), static_cast<int16_t>(eeprom::DacCurrentGainWord(c)),
          static_cast<int16_t>(eeprom::AdcCurrentOffsetWord(c)), static_cast<int16_t>(eeprom::AdcCurrentGainWord(c))};
}

// Example: offsetData 100, gainData 29000 give o 105, g 29005, ovpGain 28900 / 0.9 = 32111.1 and
// ovpOffset 105 - 3211.1 = -3106.1, returned as {-3106, 32111}.
std::array<int32_t, 2> ComputeOvpCoefficients(double offsetData, double gainData) {
  const double g = gainData + 5;
  const double o = offsetData + 5;
  const double ovpGain = Divide(g - o, 0.9);
  const double ovpOffset = o - 0.1 * ovpGain;
  return {Word(ovpOffset), Word(ovpGain)};
}

std::array<int16_t, 2> OvpWordIndexes(int channel) {
  const int c = ChannelOf(channel);
  return {static_cast<int16_t>(eeprom::OvpOffsetWord(c)), static_cast<int16_t>(eeprom::OvpGainWord(c))};
}

}  // namespace calib
