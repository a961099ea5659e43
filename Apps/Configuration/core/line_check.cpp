/*
 * Sets the session to the short time-out for the life of a scope and restores the usual one on
 * destruction; the line check asks for identity under it and turns any AppError into LineGone.
 */
#include "line_check.h"

namespace wizard {

ShortTimeout::ShortTimeout(Control& control, SessionTimeout& timeout)
    : timeout_(timeout), session_(control.HVisa()) {
  timeout_.Set(session_, kShortTimeoutMs);
}

ShortTimeout::~ShortTimeout() { timeout_.Set(session_, kUsualTimeoutMs); }

void RequireLineAnswers(Control& control, SessionTimeout& timeout) {
  ShortTimeout held(control, timeout);
  try {
    control.QueryIdentity();
  } catch (const AppError& e) {
    throw LineGone{e};
  }
}

}  // namespace wizard
