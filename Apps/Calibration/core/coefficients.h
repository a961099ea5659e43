#pragma once
// The arithmetic of a calibration: two measured points of one quantity give
// the DAC gain and offset and the ADC gain and offset words; two OVP trip
// codes give the OVP offset and gain words. Every word is computed and
// checked before the caller writes any of them.
#include <array>
#include <cstdint>

namespace calib {

enum class Quantity { kVoltage, kCurrent };

// The inputs of one quantity of one channel.
struct MeasuredPoints {
  double maximum = 0;    // rated maximum M (track or typed)
  double dacOffset = 0;  // DAC code at the offset point
  double dacGain = 0;    // DAC code at the full-scale point
  double offsetValue = 0;  // value measured at the offset point
  double gainValue = 0;    // value measured at the full-scale point
  double adcOffset = 0;  // ADC reading at the offset point
  double adcGain = 0;    // ADC reading at the full-scale point
};

// The four words, in the order they are written: DAC offset O, DAC gain G,
// ADC offset AO, ADC gain AG.
using CoefficientWords = std::array<int32_t, 4>;

// For an output at the fraction f of full scale the DAC code is O + G x f and
// the ADC reads AO + AG x f. Equal ADC readings give AG 32767 and AO 0.
// Throws AppError: division by zero (M is 0, or both points at one fraction),
// overflow (a result that is not finite or does not fit a 16-bit word,
// -32768..65535).
CoefficientWords ComputeCoefficients(const MeasuredPoints& points);

// The EEPROM words that receive the four results of `quantity` on channel
// 1 or 2 (any other channel counts as 2), in the order of writing.
std::array<int16_t, 4> CoefficientWordIndexes(Quantity quantity, int channel);

// OVP: o and g are the trip codes found plus 5 (the codes of the round before
// the stop). OG = (g - o) / 0.9, OO = o - 0.1 x OG. Returns {OO, OG}; throws
// as ComputeCoefficients.
std::array<int32_t, 2> ComputeOvpCoefficients(double offsetData, double gainData);
std::array<int16_t, 2> OvpWordIndexes(int channel);

// Rounds to the nearest whole number, halves to even; throws Overflow for a
// value that is not finite or does not fit 32 bits.
int32_t RoundHalfEven(double value);

// A DAC code for Module.Dac: rounded as RoundHalfEven and refused (Overflow)
// outside 0..32767, so that no code out of range reaches the board.
int32_t DacCode(double value);

inline constexpr int32_t kMaxDacCode = 32767;

}  // namespace calib
