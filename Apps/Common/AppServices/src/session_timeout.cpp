/*
 * Sets a session's VISA time-out attribute, ignoring the status viSetAttribute returns.
 */
#include "app_services/session_timeout.h"

#include "visa/visa.h"

namespace apps {

void VisaSessionTimeout::Set(int32_t session, uint32_t milliseconds) {
  viSetAttribute(static_cast<ViSession>(session), VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(milliseconds));
}

}  // namespace apps
