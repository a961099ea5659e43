#pragma once
// The calibration program's ports bound to the COM servers: the Rmc7300
// control (called late bound by DISPID; its modules and supplies early
// bound), the ZelBase catalogue, the wRmcCommon boxes and DeviceOptions, and
// the Whirl control (late bound by DISPID).
#include <memory>
#include <string>

#include "app_services/common_boxes.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "ports.h"

namespace calib {

// The control as the main form holds it, its service-request polling
// persisted off. Throws AppError(429, ...) when it cannot be created.
std::unique_ptr<Control> CreateRmc7300Control();
// Creates ZelBase and calls Initialize; throws AppError on failure.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue();

// A Whirl control; its IDispatch, which the indicator below drives. Throws
// AppError(429, ...) when it cannot be created.
com::ComPtr<IDispatch> CreateWhirlControl();

// Reset, Run and Stop by DISPID; failures are ignored (the indicator only shows).
class WhirlIndicator : public BusyIndicator {
 public:
  explicit WhirlIndicator(com::ComPtr<IDispatch> whirl) : whirl_(std::move(whirl)) {}
  void Reset() override;
  void Run() override;
  void Stop() override;

 private:
  com::ComPtr<IDispatch> whirl_;
};

using CommonMsgBoxes = apps::CommonMsgBoxes;
using DeviceOptionsSource = apps::DeviceOptionsSource;

}  // namespace calib
