#pragma once
// The node checker's ports bound to the COM servers: the Rmc7300 control
// (created in code by ProgID and called early bound; its modules by member
// name), the ZelBase catalogue, the wRmcCommon boxes and DeviceOptions, and the
// VISA time-out of the control's session.
#include <memory>
#include <string>

#include "app_services/common_boxes.h"
#include "com/comptr.h"
#include "ports.h"

namespace nodechecker {

// Throws AppError(429, ...) when the class cannot be created.
std::unique_ptr<Control> CreateRmc7300Control();
// Creates ZelBase and calls Initialize; throws AppError on failure.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue();

// viSetAttribute(VI_ATTR_TMO_VALUE) on the session.
using apps::VisaSessionTimeout;

using CommonMsgBoxes = apps::CommonMsgBoxes;
using DeviceOptionsSource = apps::DeviceOptionsSource;

}  // namespace nodechecker
