#pragma once
// Status texts and the calling thread's reason for its last failure.
#include <string>

#include "visa/visa.h"

namespace visa {

// Notes why the current operation fails and returns `status`.
ViStatus Fail(ViStatus status, std::string reason);
// Forgets the thread's last reason (a new operation starts).
void ClearFailure();
// The standard text of a status, with the thread's last reason when it was for this status.
std::string Describe(ViStatus status);
// The text alone.
const char* StatusText(ViStatus status);

}  // namespace visa
