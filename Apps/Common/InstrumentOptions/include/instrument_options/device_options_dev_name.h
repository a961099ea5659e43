/*
 * Adapts a DeviceOptions pointer to DevNameStore; a null pointer gives an empty name and leaves
 * stores undone.
 */
#pragma once
// DevName through the program's DeviceOptions object of wRmcCommon.
#include "com/comptr.h"
#include "instrument_options/ports.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace options {

class DeviceOptionsDevName : public DevNameStore {
 public:
  explicit DeviceOptionsDevName(com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions)
      : deviceOptions_(std::move(deviceOptions)) {}

  std::string DevName() override {
    std::string name;
    if (deviceOptions_) deviceOptions_->get_DevName(&name);
    return name;
  }
  void SetDevName(const std::string& name) override {
    // put_DevName's HRESULT is not looked at, whereas DeviceOptionsSource::SetDevName passes it to
    // Check.
    if (deviceOptions_) deviceOptions_->put_DevName(name);
  }

 private:
  com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions_;
};

}  // namespace options
