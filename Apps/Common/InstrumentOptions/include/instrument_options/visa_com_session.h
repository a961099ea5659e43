#pragma once
#include "instrument_options/ports.h"

namespace options {

// Sessions through VISA COM: a resource manager created by its class id for each
// check, a session opened with no lock, open time-out 0 and no options, used
// through its message interface. Failures carry the library's description.
class VisaComSessionOpener : public SessionOpener {
 public:
  std::unique_ptr<MessageSession> Open(const std::string& resource) override;
};

}  // namespace options
