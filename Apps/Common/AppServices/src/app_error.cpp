/*
 * Builds the forms runtime's errors with their fixed numbers and texts, and maps a failed HRESULT
 * to the number those errors use.
 */
#include "app_services/app_error.h"

namespace apps {

AppError Overflow() { return AppError(err::kOverflow, "Overflow"); }
AppError DivisionByZero() { return AppError(err::kDivisionByZero, "Division by zero"); }
AppError SubscriptOutOfRange() { return AppError(err::kSubscriptOutOfRange, "Subscript out of range"); }
AppError ObjectNotSet() { return AppError(err::kObjectNotSet, "Object variable or With block variable not set"); }
AppError TypeMismatch() { return AppError(err::kTypeMismatch, "Type mismatch"); }

int32_t ErrorNumberOf(int32_t hresult) {
  const auto code = static_cast<uint32_t>(hresult);
  // Codes with facility 0x800A carry the message number in their low word, so 0x800A0006 gives 6.
  if ((code & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(code & 0xFFFFu);
  switch (code) {
    case 0x80070057u: return err::kInvalidArgument;  // E_INVALIDARG
    case 0x80028CA1u: return err::kSubscriptOutOfRange;
    case 0x80028CA0u: return err::kTypeMismatch;
    // Any other code is returned unchanged, so 0x80004005 comes back as a negative number.
    default: return hresult;
  }
}

}  // namespace apps
