#include "error_box.h"

#include "dialog_texts.h"

namespace wrmccommon {

std::string FormatErrorCodeLine(std::string_view codeLineTemplate, std::int32_t code) {
  // The template comes from our string table; it is never used as a printf format.
  std::string line(codeLineTemplate.substr(0, kMaxCodeLineChars));
  const auto at = line.find("%ld");
  if (at != std::string::npos) line.replace(at, 3, std::to_string(code));
  if (line.size() > kMaxCodeLineChars) line.resize(kMaxCodeLineChars);
  return line;
}

std::string ErrorBoxText(const ErrorBoxContent& content) {
  return std::string(texts::kErrorCaption) + ": " + content.codeLine + "\n" + content.message + "\n";
}

}  // namespace wrmccommon
