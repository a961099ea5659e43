#pragma once
// The node checker reports failures as every utility program does (AppError,
// shared in Apps/Common/AppServices).
#include "app_services/app_error.h"

namespace nodechecker {

using apps::AppError;
using apps::ErrorNumberOf;
using apps::ObjectNotSet;
using apps::Overflow;
using apps::SubscriptOutOfRange;
using apps::TypeMismatch;
namespace err = apps::err;

}  // namespace nodechecker
