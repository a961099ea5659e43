#pragma once
// The calibration program reports failures as every utility program does
// (AppError, shared in Apps/Common/AppServices).
#include "app_services/app_error.h"

namespace calib {

using apps::AppError;
using apps::DivisionByZero;
using apps::ErrorNumberOf;
using apps::ObjectNotSet;
using apps::Overflow;
namespace err = apps::err;

}  // namespace calib
