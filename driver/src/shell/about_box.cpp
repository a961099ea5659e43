/*
 * Builds what the About box shows and its plain-text form. BuildAboutBoxContent fills every field
 * from the shell resources and the VISA version, and AboutBoxText turns that content into text for
 * callers without a screen; the picture points at the control's static icon lines.
 */
#include "shell/about_box.h"

#include "shell/control_icon.h"
#include "shell/shell_resources.h"

namespace rmc7300 {

// Example: 0x00500800 gives major 0x005 = 5 and minor 0x008 = 8, so "V5.8"; bits 0-7 are dropped.
std::string VisaLibraryLine(uint32_t visaSpecVersion) {
  if (visaSpecVersion == 0) return res::kNoVisaLibrary;
  const uint32_t major = visaSpecVersion >> 20;
  const uint32_t minor = (visaSpecVersion >> 8) & 0xFFF;
  return "VISA library V" + std::to_string(major) + "." + std::to_string(minor) + " found";
}

AboutBoxContent BuildAboutBoxContent(uint32_t visaSpecVersion) {
  AboutBoxContent content;
  content.caption = res::kAboutCaption;
  content.title = res::kAboutTitle;
  content.libraryLine = VisaLibraryLine(visaSpecVersion);
  content.mailCaption = res::kMailCaption;
  content.mailAddress = res::kSupportMail;
  content.mailTarget = "mailto:" + content.mailAddress;
  content.webCaption = res::kWebCaption;
  content.webAddress = res::kWebSite;
  content.webTarget = content.webAddress;
  content.picture = kControlIconXpm;
  return content;
}

// One line per item, each caption and its address joined by a space. The link targets and the
// picture are left out.
std::string AboutBoxText(const AboutBoxContent& content) {
  return content.caption + "\n" + content.title + "\n" + content.libraryLine + "\n" + content.mailCaption + " " +
         content.mailAddress + "\n" + content.webCaption + " " + content.webAddress + "\n";
}

}  // namespace rmc7300
