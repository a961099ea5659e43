#pragma once
// The shared boxes and the stored resource name bound to wRmcCommon.
#include <string>

#include "app_services/boxes.h"
#include "com/comptr.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace apps {

// CommonMsgBox, created on first use and kept; when the state root is refused,
// from wRmcCommon's library without the registry. When it cannot be created
// the text goes to stderr.
class CommonMsgBoxes : public MessageBoxes {
 public:
  void ShowErrorBox(int32_t code, const std::string& message) override;
  void ShowAboutBox(const std::string& programFolder) override;

 private:
  wrmccommon::ICommonMsgBox* Box();
  com::ComPtr<wrmccommon::ICommonMsgBox> box_;
  bool tried_ = false;
};

// The program's DeviceOptions object, created on first use and kept for the
// run, so that a changed DevName is stored when the program ends.
class DeviceOptionsSource : public DevNameSource {
 public:
  std::string DevName() override;
  // The object itself, for the Instrument Options dialog (null when it cannot be created).
  com::ComPtr<wrmccommon::IDeviceOptions> Object();
  // Drops the object; DeviceOptions stores the name as it goes.
  void Release() { options_.Reset(); }

 private:
  com::ComPtr<wrmccommon::IDeviceOptions> options_;
  bool tried_ = false;
};

}  // namespace apps
