#pragma once
// The VISA time-out of the control's own session, which the wizard and the
// node checker set around slow board queries.
#include <cstdint>

namespace apps {

// Sets the VISA time-out of a session; the status is not looked at.
class SessionTimeout {
 public:
  virtual ~SessionTimeout() = default;
  virtual void Set(int32_t session, uint32_t milliseconds) = 0;
};

// viSetAttribute(VI_ATTR_TMO_VALUE) on the session.
class VisaSessionTimeout : public SessionTimeout {
 public:
  void Set(int32_t session, uint32_t milliseconds) override;
};

}  // namespace apps
