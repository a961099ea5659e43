#include "ivibase/driver_config.h"

#include "ivibase/ivi_status.h"
#include "ivibase/vi_exception.h"

namespace ivicom {

CDriverConfig::CDriverConfig() = default;

CDriverConfig::~CDriverConfig() = default;

std::string CDriverConfig::ResolveChannelName(std::optional<std::string_view> channelName) const {
  if (!channelName || channelName->empty()) return {};
  if (!storePresent_) return std::string(*channelName);
  if (const CVirtualName* virtualName = virtualNames_.Find(*channelName)) return virtualName->MapTo();
  if (const CPhysicalName* physicalName = physicalNames_.Find(*channelName)) return physicalName->Name();
  throw CViException::WithArgument(E_IVI_UNKNOWN_CHANNEL_NAME, std::string(*channelName));
}

}  // namespace ivicom
