#pragma once
// The per-user registry key of the utility programs' settings (under
// HKEY_CURRENT_USER). DevName lives here, and the settings that go with it.
namespace wrmccommon {

inline constexpr const char* kUtilitiesSettingsKey = "SOFTWARE\\Vandrel\\Rmc7300_Utilities\\2";

}  // namespace wrmccommon
