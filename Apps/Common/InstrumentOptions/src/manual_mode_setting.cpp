/*
 * Returns the manual-mode suffix stored under the current user's utilities settings key, or the
 * built-in default when that value is missing or is not a string type.
 */
#include "instrument_options/manual_mode_setting.h"

#include "os/registry.h"
#include "wrmccommon/settings_key.h"

namespace options {
namespace {
constexpr const char* kDefaultManualModeSuffix = ";QUILLFEN";
}

std::string ReadManualModeSuffix() {
  const auto value =
      os::reg::GetValue(os::reg::Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kManualModeSuffixValue);
  if (!value || (value->type != os::reg::Type::String && value->type != os::reg::Type::ExpandString)) {
    return kDefaultManualModeSuffix;
  }
  // A stored empty string comes back as is, and EndsInManualModeSuffix then matches no text.
  return value->text;
}

}  // namespace options
