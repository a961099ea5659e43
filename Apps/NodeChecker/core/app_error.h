#pragma once
// The programs' shared error type under the node checker's own names.
#include "app_support/app_error.h"

namespace nodechecker {
using apps::AppError;
using apps::ErrorNumberOf;
using apps::ObjectNotSet;
using apps::Overflow;
using apps::SubscriptOutOfRange;
using apps::TypeMismatch;
namespace err = apps::err;
}  // namespace nodechecker
