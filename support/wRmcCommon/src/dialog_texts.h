#pragma once
// Texts of the About and error dialogs, shared by the dialogs and the plain-text
// form that callers without a screen get.
namespace wrmccommon::texts {

inline constexpr const char* kAboutCaption = "About RMC7300 Utilities";
inline constexpr const char* kAboutTitle = "RMC7300 Utilities VER2.3";
inline constexpr const char* kAboutNotice = "Copyright (C) Vandrel. All rights reserved.";
inline constexpr const char* kAboutWarning1 =
    "Warning: this program is protected by copyright law. Unauthorised copying";
inline constexpr const char* kAboutWarning2 =
    "or distribution of it, or of any part of it, is prohibited.";
inline constexpr const char* kAboutVersionLabel = "Component Version Info:";
inline constexpr const char* kColumnProgram = "Program";
inline constexpr const char* kColumnFileName = "EXE/DLL Name";
inline constexpr const char* kColumnBuild = "Build";
inline constexpr int kColumnProgramWidth = 130;
inline constexpr int kColumnFileNameWidth = 90;
inline constexpr int kColumnBuildWidth = 90;

inline constexpr const char* kErrorCaption = "RMC7300 Utilities Application Error Message";

}  // namespace wrmccommon::texts
