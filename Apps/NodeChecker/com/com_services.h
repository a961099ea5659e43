#pragma once
// The node checker's ports bound to the COM servers: the Rmc7300 control
// (created in code by ProgID and called early bound; its modules by member
// name) and the ZelBase catalogue; the wRmcCommon boxes, DeviceOptions and the
// VISA time-out of the control's session are the programs' shared bindings.
#include <memory>
#include <string>

#include "app_support/com_support.h"
#include "ports.h"

namespace nodechecker {

// Throws AppError(429, ...) when the class cannot be created.
std::unique_ptr<Control> CreateRmc7300Control();
// Creates ZelBase and calls Initialize; throws AppError on failure.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue();

using apps::CommonMsgBoxes;
using apps::DeviceOptionsSource;
using apps::VisaSessionTimeout;

}  // namespace nodechecker
