#pragma once
// The session time-outs the wizard holds around its exchanges, and the one
// question it asks after a failed exchange: whether the line to the
// controller still answers at all, or only the one board or word did not.
#include <cstdint>

#include "ports.h"

namespace wizard {

// The session's usual time-out, and the short one held while a board's code
// is read and while the line is asked.
inline constexpr uint32_t kUsualTimeoutMs = 10000;
inline constexpr uint32_t kShortTimeoutMs = 3000;

// Holds the control's session at the short time-out for the life of the
// object, then puts the usual one back, on every way out.
class ShortTimeout {
 public:
  ShortTimeout(Control& control, SessionTimeout& timeout);
  ~ShortTimeout();
  ShortTimeout(const ShortTimeout&) = delete;
  ShortTimeout& operator=(const ShortTimeout&) = delete;

 private:
  SessionTimeout& timeout_;
  int32_t session_;
};

// The line does not answer: the failure of the exchange that asked it.
struct LineGone {
  AppError error;
};

// After a failed exchange: one identity exchange under the short time-out.
// Returns when the line answers (the failure was the board's or the word's);
// throws LineGone when it does not (the controller is silent, off or gone).
void RequireLineAnswers(Control& control, SessionTimeout& timeout);

}  // namespace wizard
