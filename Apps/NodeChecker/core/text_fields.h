#pragma once
// Fixed-width text fields of the information pane and the report.
#include <string>

namespace nodechecker {

inline constexpr const char* kCrLf = "\r\n";
inline constexpr char kTab = '\t';

// `text` written over `width` blanks from the first character on; a longer
// text is cut to the width.
std::string FixedField(const std::string& text, size_t width);

// A field as long as string `number` of the string table (frmMain.HSpe).
std::string HSpe(const std::string& text, int number);

}  // namespace nodechecker
