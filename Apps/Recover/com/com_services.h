#pragma once
// The recovery program's ports bound to the COM servers: the Rmc7300 control
// (created by ProgID, loaded with the properties the window stores for it and
// called late bound by DISPID; its modules early bound) and the ZelBase
// catalogue root. The wRmcCommon boxes and DeviceOptions are the programs'
// shared bindings.
#include <memory>

#include "app_services/com_calls.h"
#include "app_services/common_boxes.h"
#include "ports.h"

namespace recover {

// The window's stored properties of the control: service-request polling on at 1000 ms.
inline constexpr int16_t kSrqIntervalMs = 1000;

// Throws AppError(429, ...) when the control cannot be created.
std::unique_ptr<Control> CreateRmc7300Control();
// Creates ZelBase and calls Initialize; throws AppError on failure.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue();

using apps::CommonMsgBoxes;
using apps::DeviceOptionsSource;

}  // namespace recover
