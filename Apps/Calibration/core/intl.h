#pragma once
// Numbers as the user types and reads them: the regional decimal separator,
// LocalVal's tolerant parsing, the display of a measured value, and the key
// filters of the entry fields.
#include <string>
#include <string_view>

namespace calib {

// The decimal separator: the value sDecimal of section [intl] of the
// program's WIN.INI when it is set, otherwise `fallback` (the separator of the
// user's locale, which the program passes in). The text ends at a first NUL.
std::string ReadIntlSettings(const std::string& fallback);

// The number at the start of `text` with "." as decimal point: leading blanks
// skipped, parsing stops at the first character that cannot continue the
// number, no number gives 0. When `decimal` is "," the first "," of `text` is
// first replaced by "." (in the caller's string).
double LocalVal(std::string& text, std::string_view decimal);

// A measured value as the result labels show it: up to 15 significant digits
// with the regional separator.
std::string FormatRegional(double value, std::string_view decimal);

// The key filters: true when the key is taken. Backspace is 8.
bool AcceptMaximumKey(char key, std::string_view decimal);   // typed maxima
bool AcceptMeasureKey(char key, std::string_view decimal);   // frmCalib: also "-"
bool AcceptDacKey(char key);                                 // frmManualDacSet: digits only

// Whole texts, however they got into the field (typed or pasted): true when
// every character is one the field's key filter takes and together they make
// a number: digits with at most one regional separator (and, for a measured
// value, one leading "-"); a DAC code is digits only. LocalVal would read 0
// from text without a number, so such text must never reach it as a value.
bool IsMaximumText(std::string_view text, std::string_view decimal);
bool IsMeasureText(std::string_view text, std::string_view decimal);
bool IsDacText(std::string_view text);

}  // namespace calib
