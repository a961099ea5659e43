#pragma once
// The control's resources: defaults, strings and the layouts of its property
// page and About box, shared by the control library and its Qt module.
#include <cstdint>

namespace cellarix::res {

// Defaults of a new control.
inline constexpr int32_t kDefaultBranch = 0;  // REGBRANCH_HKLM
inline constexpr const char* kDefaultVendor = "Vandrel";
inline constexpr const char* kDefaultAppName = "Your App Name\\1.0";
inline constexpr int32_t kControlPixels = 32;

// Readers' buffers: StrData reads at most 255 bytes and its terminator. DblData
// reads its text with room for the longest "%f" of a double (317 characters),
// so every value it wrote reads back whole.
inline constexpr size_t kStrDataBufferBytes = 256;
inline constexpr size_t kDblDataBufferBytes = 512;

// Property page (dialog 106), in dialog units; font MS Sans Serif 8.
inline constexpr uint32_t kIdsProjectName = 100;
inline constexpr uint32_t kIdsPageTitle = 102;
inline constexpr uint32_t kIdsPageDocString = 104;
inline constexpr const char* kProjectName = "Cellarix";
inline constexpr const char* kPageTitle = "General";
inline constexpr const char* kPageDocString = "General Prop Page";
inline constexpr int kPageWidth = 271, kPageHeight = 105;
inline constexpr int kPageFontPoints = 8;
inline constexpr const char* kBranchLabel = "&Branch:";
inline constexpr const char* kVendorLabel = "&Vendor:";
inline constexpr const char* kAppNameLabel = "&AppName:";

// About box (dialog 107), in dialog units; font MS Sans Serif 8.
inline constexpr int kAboutWidth = 232, kAboutHeight = 103;
inline constexpr int kAboutFontPoints = 8;
inline constexpr const char* kAboutCaption = "Cellarix Control";
inline constexpr const char* kAboutTitle = "Cellarix Control ver 1.0";
inline constexpr const char* kAboutNotice = "Registry settings for host programs. Vandrel Electronics Corp.";
inline constexpr const char* kMailCaption = "If you have any comment please e-mail to:";
inline constexpr const char* kContactMail = "cellarix@vandrel.example";  // static 216

}  // namespace cellarix::res
