#pragma once
// What the control's About box shows, and where its two links lead. Plain
// C++, shared by the Qt dialog and the text that callers without a screen get.
#include <cstdint>
#include <string>

namespace rmc7300 {

struct AboutBoxContent {
  std::string caption;      // window caption
  std::string title;        // bold title line
  std::string libraryLine;  // bold line on the VISA library found
  std::string mailCaption;
  std::string mailAddress;  // link text
  std::string mailTarget;   // what a click opens: "mailto:<address>"
  std::string webCaption;
  std::string webAddress;   // link text
  std::string webTarget;    // what a click opens: the address as it stands
  const char* const* picture = nullptr;  // XPM text of the box's picture
};

// "VISA library V<major>.<minor> found" from the version that the resource
// manager reports (VI_ATTR_RSRC_SPEC_VERSION: major in bits 20-31, minor in
// bits 8-19); "No VISA library found" for 0.
std::string VisaLibraryLine(uint32_t visaSpecVersion);

AboutBoxContent BuildAboutBoxContent(uint32_t visaSpecVersion);

// The box as text, for callers without a screen.
std::string AboutBoxText(const AboutBoxContent& content);

}  // namespace rmc7300
