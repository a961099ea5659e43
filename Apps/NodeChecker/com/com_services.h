#pragma once
// The node checker's ports bound to the COM servers: the Rmc7300 control
// (created in code by ProgID and called early bound; its modules by member
// name), the ZelBase catalogue, the wRmcCommon boxes and DeviceOptions, and the
// VISA time-out of the control's session.
#include <memory>
#include <string>

#include "com/comptr.h"
#include "ports.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace nodechecker {

// Throws AppError(429, ...) when the class cannot be created.
std::unique_ptr<Control> CreateRmc7300Control();
// Creates ZelBase and calls Initialize; throws AppError on failure.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue();

// viSetAttribute(VI_ATTR_TMO_VALUE) on the session.
class VisaSessionTimeout : public SessionTimeout {
 public:
  void Set(int32_t session, uint32_t milliseconds) override;
};

// CommonMsgBox, created on first use and kept. When it cannot be created the
// text goes to stderr.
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

}  // namespace nodechecker
