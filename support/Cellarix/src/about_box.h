#pragma once
// What the control's About box shows. Plain C++, shared by the Qt dialog and
// the text that callers without a screen get.
#include <string>

namespace cellarix {

struct AboutBoxContent {
  std::string caption;
  std::string title;
  std::string notice;
  std::string mailCaption;
  std::string mailAddress;  // link text (static 216)
  std::string mailTarget;   // what a click opens: "mailto:<address>"
  const char* const* picture = nullptr;  // XPM text of icon 1
};

AboutBoxContent BuildAboutBoxContent();
// "mailto:" and the link's text, as far as the box reads it (127 characters).
std::string MailTarget(const std::string& linkText);
std::string AboutBoxText(const AboutBoxContent& content);

}  // namespace cellarix
