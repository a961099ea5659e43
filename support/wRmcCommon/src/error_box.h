#pragma once
// What the error box shows: a code line made from the string-table template and
// the caller's message.
#include <cstdint>
#include <string>
#include <string_view>

namespace wrmccommon {

inline constexpr std::size_t kMaxCodeLineChars = 63;

struct ErrorBoxContent {
  std::string codeLine;
  std::string message;
};

// The template's "%ld" replaced by `code` in signed decimal; the line is cut to
// 63 characters, as the template is too.
std::string FormatErrorCodeLine(std::string_view codeLineTemplate, std::int32_t code);

// The error box as plain text, for callers without a screen.
std::string ErrorBoxText(const ErrorBoxContent& content);

}  // namespace wrmccommon
