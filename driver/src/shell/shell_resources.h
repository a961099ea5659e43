#pragma once
// The control's resources: strings, the property page and About box layouts,
// shared by the control library and its Qt module.
#include <cstdint>

namespace rmc7300::res {

// String table entries of the control shell.
inline constexpr uint32_t kIdsProjectName = 100;      // "Rmc7300"
inline constexpr uint32_t kIdsPageTitle = 105;        // "Service Request"
inline constexpr uint32_t kIdsPageHelpFile = 106;     // "RMC7300"
inline constexpr uint32_t kIdsPageDocString = 108;    // "RMC7300"
inline constexpr const char* kProjectName = "Rmc7300";
inline constexpr const char* kPageTitle = "Service Request";
inline constexpr const char* kPageHelpFile = "RMC7300";
inline constexpr const char* kPageDocString = "RMC7300";
inline constexpr uint32_t kPageHelpContext = 9;

// Property page (dialog 104), in dialog units; font MS Sans Serif 9.
inline constexpr int kPageWidth = 140, kPageHeight = 66;
inline constexpr int kPageFontPoints = 9;
inline constexpr int kSrqEnabledBoxId = 204;
inline constexpr const char* kSrqEnabledBoxText = "SRQ &Enabled";
inline constexpr int kSrqEnabledBoxX = 11, kSrqEnabledBoxY = 16, kSrqEnabledBoxWidth = 115, kSrqEnabledBoxHeight = 10;

// About box (dialog 107), in dialog units; font MS Sans Serif 8.
inline constexpr int kAboutWidth = 235, kAboutHeight = 100;
inline constexpr int kAboutFontPoints = 8;
inline constexpr const char* kAboutCaption = "RMC7300 Driver Objects";
inline constexpr const char* kAboutTitle = "RMC7300 Driver Objects, V1.54";  // item 203
inline constexpr const char* kNoVisaLibrary = "No VISA library found";        // item 204, shown in 202
inline constexpr const char* kMailCaption = "If you have technical questions, e-mail to:";
inline constexpr const char* kSupportMail = "support@vandrel.example";    // item 216
inline constexpr const char* kWebCaption = "Visit Vandrel web site:";
inline constexpr const char* kWebSite = "https://www.vandrel.example/";   // item 217

}  // namespace rmc7300::res
