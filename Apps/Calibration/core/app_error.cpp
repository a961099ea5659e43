/*
 * Builds the AppError values for overflow, division by zero and an unset object, and maps an
 * HRESULT to the number shown in error boxes.
 */
#include "app_error.h"

namespace calib {

AppError Overflow() { return AppError(err::kOverflow, "Overflow"); }
AppError DivisionByZero() { return AppError(err::kDivisionByZero, "Division by zero"); }
AppError ObjectNotSet() { return AppError(err::kObjectNotSet, "Object variable or With block variable not set"); }

// An HRESULT whose high word is 0x800A yields its low word (0x800A01AD gives 429); E_INVALIDARG
// gives 5; any other value is returned unchanged, so a plain error number passes through.
int32_t ErrorNumberOf(int32_t hresult) {
  const auto code = static_cast<uint32_t>(hresult);
  if ((code & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(code & 0xFFFFu);
  if (code == 0x80070057u) return 5;  // E_INVALIDARG: invalid procedure call or argument
  return hresult;
}

}  // namespace calib
