/*
 * Reads DevName from the per-user settings key when loading and writes it back only when it
 * differs from the text that was read.
 */
#include "dev_name.h"

#include "registry_key.h"
#include "wrmccommon/settings_key.h"

namespace wrmccommon {

DevNameSetting DevNameSetting::Load() {
  DevNameSetting setting;
  CRegistryKey key;
  key.Create(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey);
  setting.loaded_ = key.QueryString(kDevNameValue, kDefaultDevName, kMaxDevNameChars);
  // Both copies start equal, so Changed() stays false until Set gives a different name.
  setting.current_ = setting.loaded_;
  return setting;
}

void DevNameSetting::StoreIfChanged() const {
  if (!Changed()) return;
  CRegistryKey key;
  if (key.Create(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey)) key.SetString(kDevNameValue, current_);
}

}  // namespace wrmccommon
