#pragma once
// The calibration program's hidden switch to manual mode: a resource name typed
// with this suffix. The suffix is a per-user setting next to DevName.
#include <string>

namespace options {

inline constexpr const char* kManualModeSuffixValue = "ManualModeSuffix";

// The stored suffix; its default when the setting is missing or is no string.
std::string ReadManualModeSuffix();

}  // namespace options
