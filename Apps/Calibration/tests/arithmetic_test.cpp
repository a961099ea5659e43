// The calibration arithmetic and the number entry: coefficients, OVP words,
// DAC codes, LocalVal, the display of values, the key filters and the two
// small dialogs' checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app_error.h"
#include "coefficients.h"
#include "dialog_checks.h"
#include "intl.h"

namespace calib {
namespace {

// Returns the number of the AppError the callable throws, or 0 when it returns normally. Any other
// exception propagates and fails the test.
int32_t ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const AppError& e) {
    return e.Number();
  }
  return 0;
}

TEST(Coefficients, Table) {
  struct Case {
    const char* what;
    // The aggregate initialisers below depend on this field order, so reordering MeasuredPoints
    // would silently change every case.
    MeasuredPoints p;  // maximum, dacOffset, dacGain, offsetValue, gainValue, adcOffset, adcGain
    CoefficientWords words;
  };
  // "equal ADC readings" keeps the DAC words of the first case and expects only the ADC pair to
  // become 0 and 32767. The last two cases expect a gain word above the int16 range to be kept and
  // reversed point order to be accepted.
  const Case cases[] = {
      {"typical voltage points", {18, 0, 30000, 0.018, 18.018, 16, 27016}, {-30, 30000, -11, 27000}},
      {"equal ADC readings", {18, 0, 30000, 0.018, 18.018, 500, 500}, {-30, 30000, 0, 32767}},
      {"offset x.5 rounds to even (down)", {1, 0, 10, 0.25, 1.25, 0, 10}, {-2, 10, -2, 10}},
      {"offset x.5 rounds to even (up)", {1, 0, 14, 0.25, 1.25, 0, 14}, {-4, 14, -4, 14}},
      {"gain above 32767 is a word", {1, 0, 40000, 0, 1, 0, 30000}, {0, 40000, 0, 30000}},
      {"points given in reverse", {10, 20000, 0, 10, 0, 18000, 0}, {0, 20000, 0, 18000}},
  };
  for (const Case& c : cases) {
    // The case's text is streamed into the failure message, so a failing row names itself.
    EXPECT_EQ(ComputeCoefficients(c.p), c.words) << c.what;
  }
}

// Number 6 is the Overflow refusal, as the DAC code test states; it covers results outside a word
// and NaN. Number 11 covers points that cannot define a line.
TEST(Coefficients, FailuresGiveNumberedErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    MeasuredPoints p;
    int32_t number;
  };
  // "ADC at one fraction" also has equal ADC readings, which the table test accepts on their own,
  // so its 11 comes from the equal measured values.
  const Case cases[] = {
      {"maximum 0", {0, 0, 30000, 0.01, 18, 0, 100}, 11},
      {"both points at one fraction", {18, 0, 30000, 9, 9, 0, 100}, 11},
      {"ADC at one fraction", {18, 0, 30000, 9, 9, 5, 5}, 11},
      {"gain beyond a word", {18, 0, 30000, 0, 0.1, 0, 100}, 6},
      {"offset below a word", {1, 0, 30000, 2, 3, 0, 100}, 6},
      {"not a number", {18, 0, 30000, nan, 18, 0, 100}, 6},
      {"infinite maximum", {std::numeric_limits<double>::infinity(), 0, 30000, 0.01, 18, 0, 100}, 11},
  };
  for (const Case& c : cases) {
    // A case that wrongly succeeds shows up as 0 against the expected number.
    EXPECT_EQ(ErrorOf([&] { ComputeCoefficients(c.p); }), c.number) << c.what;
  }
}

// Expected layout: each quantity's words form two pairs 16 apart, channel 2 sits 4 above channel
// 1, and current sits 2 above voltage. The OVP pair of channel 2 is also 4 above that of channel
// 1.
TEST(Coefficients, WordMap) {
  using W = std::array<int16_t, 4>;
  EXPECT_EQ(CoefficientWordIndexes(Quantity::kVoltage, 1), (W{11, 12, 27, 28}));
  EXPECT_EQ(CoefficientWordIndexes(Quantity::kVoltage, 2), (W{15, 16, 31, 32}));
  EXPECT_EQ(CoefficientWordIndexes(Quantity::kCurrent, 1), (W{13, 14, 29, 30}));
  EXPECT_EQ(CoefficientWordIndexes(Quantity::kCurrent, 2), (W{17, 18, 33, 34}));
  EXPECT_EQ(OvpWordIndexes(1), (std::array<int16_t, 2>{19, 20}));
  EXPECT_EQ(OvpWordIndexes(2), (std::array<int16_t, 2>{23, 24}));
}

TEST(Coefficients, Ovp) {
  // Offset search alone: the full-scale code is still 32767, so g = 32772.
  EXPECT_EQ(ComputeOvpCoefficients(340, 32767), (std::array<int32_t, 2>{-3258, 36030}));
  EXPECT_EQ(ComputeOvpCoefficients(340, 28700), (std::array<int32_t, 2>{-2806, 31511}));
  // An offset far outside a word's range must be refused with 6 rather than truncated.
  EXPECT_EQ(ErrorOf([] { ComputeOvpCoefficients(-70000, 32767); }), 6);
}

TEST(Coefficients, DacCodesAndRounding) {
  struct Case {
    double value;
    int32_t code;  // -1: refused with Overflow
  };
  // Codes round half to even: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0. 32767.5 rounds to 32768
  // and is refused, as are negative, NaN and huge values. The marker -1 works because no accepted
  // code is negative.
  for (const Case& c : {Case{0, 0}, Case{-0.5, 0}, Case{2.5, 2}, Case{3.5, 4}, Case{250.1, 250}, Case{32767, 32767},
                        Case{32767.5, -1}, Case{32768, -1}, Case{-1, -1}, Case{std::nan(""), -1}, Case{1e12, -1}}) {
    if (c.code < 0) {
      EXPECT_EQ(ErrorOf([&] { DacCode(c.value); }), 6) << c.value;
    } else {
      EXPECT_EQ(DacCode(c.value), c.code) << c.value;
    }
  }
  // RoundHalfEven on its own does not refuse negatives or values beyond the DAC range.
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(40000.5), 40000);
}

TEST(NumberEntry, LocalVal) {
  struct Case {
    const char* text;
    const char* decimal;
    double value;
    const char* textAfter;
  };
  // textAfter shows that the comma is rewritten in place only when the separator is ","; with "."
  // the text "1,25" stops at the comma and gives 1.
  const Case cases[] = {
      {"1,25", ",", 1.25, "1.25"}, {"1,25", ".", 1, "1,25"},    {"  3.5V", ".", 3.5, "  3.5V"},
      {"abc", ".", 0, "abc"},      {"-0.1", ".", -0.1, "-0.1"}, {"1e3", ".", 1000, "1e3"},
      {"2E", ".", 2, "2E"},        {"1,2,3", ",", 1.2, "1.2,3"}, {"", ".", 0, ""},
      {".5", ".", 0.5, ".5"},      {"-", ".", 0, "-"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_DOUBLE_EQ(LocalVal(text, c.decimal), c.value) << c.text;
    EXPECT_EQ(text, c.textAfter) << c.text;
  }
  EXPECT_EQ(FormatRegional(1.25, ","), "1,25");
  // 18.018 printing exactly checks that 15 significant digits hide the binary rounding tail.
  EXPECT_EQ(FormatRegional(18.018, "."), "18.018");
  EXPECT_EQ(FormatRegional(-0.1, "."), "-0.1");
}

TEST(NumberEntry, KeyFilters) {
  struct Case {
    char key;
    const char* decimal;
    bool maximum, measure, dac;
  };
  // Letters and space are refused by every filter; "-" is taken only by the measure filter; a
  // separator key is taken only when it matches, and never by the DAC filter.
  const Case cases[] = {
      {'7', ".", true, true, true},   {'\b', ".", true, true, true},  {'.', ".", true, true, false},
      {',', ".", false, false, false}, {',', ",", true, true, false}, {'.', ",", false, false, false},
      {'-', ".", false, true, false}, {'a', ".", false, false, false}, {' ', ".", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptMaximumKey(c.key, c.decimal), c.maximum) << c.key << c.decimal;
    EXPECT_EQ(AcceptMeasureKey(c.key, c.decimal), c.measure) << c.key << c.decimal;
    EXPECT_EQ(AcceptDacKey(c.key), c.dac) << c.key;
  }
}

TEST(NumberEntry, DialogChecks) {
  // The expected results take values up to 21.604 above the upper limit but refuse 21.606; at the
  // lower end they take -1.8 and refuse -1.81.
  const double lower = -1.8, upper = 21.6;
  struct Case {
    const char* text;
    std::optional<double> value;
    int code;
    bool clear;
  };
  // Text that is not a number (pasted, or typed keys that make none) is
  // invalid data, never the 0 that LocalVal would read from it.
  for (const Case& c : {Case{"", std::nullopt, 3101, false}, Case{"21.604", 21.604, 0, false},
                        Case{"21.606", std::nullopt, 3102, true}, Case{"-1.8", -1.8, 0, false},
                        Case{"-1.81", std::nullopt, 3102, true}, Case{".5", 0.5, 0, false},
                        Case{"abc", std::nullopt, 3101, false}, Case{"1,5", std::nullopt, 3101, false},
                        Case{"1.5V", std::nullopt, 3101, false}, Case{" 1", std::nullopt, 3101, false},
                        Case{"-", std::nullopt, 3101, false}, Case{".", std::nullopt, 3101, false},
                        Case{"5-", std::nullopt, 3101, false}, Case{"1.2.3", std::nullopt, 3101, false},
                        Case{"1e3", std::nullopt, 3101, false}}) {
    // Code 3101 marks text that is not a number and keeps it; 3102 marks a value out of range and
    // asks for the text to be cleared.
    const DialogCheck check = CheckMeasureText(c.text, lower, upper, ".");
    EXPECT_EQ(check.value, c.value) << c.text;
    EXPECT_EQ(check.code, c.code) << c.text;
    EXPECT_EQ(check.clearText, c.clear) << c.text;
  }
  // With "," as separator the roles swap: "1,5" reads as 1.5 and "1.5" is refused.
  EXPECT_EQ(CheckMeasureText("1,5", lower, upper, ",").value, 1.5);
  EXPECT_EQ(CheckMeasureText("1.5", lower, upper, ",").code, 3101);
  // A DAC code gets 3112 for empty or non-digit text, including a trailing space. It gets 3113,
  // with clearing, above 32767.
  for (const Case& c : {Case{"", std::nullopt, 3112, false}, Case{"32768", std::nullopt, 3113, true},
                        Case{"32767", 32767.0, 0, false}, Case{"0", 0.0, 0, false},
                        Case{"abc0", std::nullopt, 3112, false}, Case{"12.5", std::nullopt, 3112, false},
                        Case{"-1", std::nullopt, 3112, false}, Case{"7 ", std::nullopt, 3112, false}}) {
    const DialogCheck check = CheckManualDacText(c.text, ".");
    EXPECT_EQ(check.value, c.value) << c.text;
    EXPECT_EQ(check.code, c.code) << c.text;
    EXPECT_EQ(check.clearText, c.clear) << c.text;
  }
}

}  // namespace
}  // namespace calib
