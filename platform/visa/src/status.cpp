/*
 * Turns status codes into text and keeps, per thread, the reason noted by the last Fail. Fail
 * records a status and its reason in thread-local storage, ClearFailure forgets it when a new
 * operation starts, and Describe adds the reason to the standard text only when the status asked
 * about is the one recorded. Each thread sees only its own record, so no lock is involved.
 */
#include "status.h"

#include <algorithm>
#include <cstring>

namespace visa {

namespace {

// Plain data, so that the per-thread copy needs no construction guard nor
// destructor registration: every call clears it, and that must stay cheap.
// A reason is only ever shown inside a status description of at most
// VI_FIND_BUFLEN characters, so it keeps no more than that.
struct LastFailure {
  ViStatus status = VI_SUCCESS;
  size_t length = 0;
  // Not NUL-terminated; length tells how many bytes are valid.
  char reason[VI_FIND_BUFLEN];
};

// constinit requires static initialization, so each thread's record needs no dynamic setup on
// first use.
constinit thread_local LastFailure tLast{};

}  // namespace

ViStatus Fail(ViStatus status, std::string reason) {
  LastFailure& last = tLast;
  last.status = status;
  // A longer reason keeps only its first sizeof reason characters.
  last.length = std::min(reason.size(), sizeof last.reason);
  std::memcpy(last.reason, reason.data(), last.length);
  return status;
}

// Only status and length are reset; the old reason bytes stay, but Describe ignores them once
// length is 0.
[[gnu::hot]] void ClearFailure() {
  LastFailure& last = tLast;
  last.status = VI_SUCCESS;
  last.length = 0;
}

// Returns nullptr for a code not listed, which Describe replaces with a generic text naming the
// number.
const char* StatusText(ViStatus status) {
  switch (status) {
    case VI_SUCCESS: return "Operation completed successfully.";
    case VI_SUCCESS_TERM_CHAR: return "The specified termination character was read.";
    case VI_SUCCESS_MAX_CNT: return "The number of bytes read is equal to the input count.";
    case VI_SUCCESS_DEV_NPRESENT: return "Session opened successfully, but the device is not responding.";
    case VI_WARN_NULL_OBJECT: return "The specified object reference is uninitialized.";
    case VI_WARN_NSUP_ATTR_STATE: return "The attribute state is not supported by this resource.";
    case VI_WARN_UNKNOWN_STATUS: return "The status code passed to the operation could not be interpreted.";
    case VI_ERROR_SYSTEM_ERROR: return "Unknown system error.";
    case VI_ERROR_INV_OBJECT: return "The given session or object reference is invalid.";
    case VI_ERROR_RSRC_LOCKED: return "The resource is locked.";
    case VI_ERROR_INV_EXPR: return "Invalid expression specified for search.";
    case VI_ERROR_RSRC_NFOUND: return "Insufficient location information or resource not present in the system.";
    case VI_ERROR_INV_RSRC_NAME: return "Invalid resource reference specified. Parsing error.";
    case VI_ERROR_INV_ACC_MODE: return "Invalid access mode.";
    case VI_ERROR_TMO: return "Timeout expired before operation completed.";
    case VI_ERROR_CLOSING_FAILED: return "The VISA library failed to deallocate the object.";
    case VI_ERROR_NSUP_ATTR: return "The specified attribute is not defined or not supported by this resource.";
    case VI_ERROR_NSUP_ATTR_STATE: return "The specified state of the attribute is not valid or not supported.";
    case VI_ERROR_ATTR_READONLY: return "The specified attribute is read-only.";
    case VI_ERROR_ABORT: return "The operation was aborted.";
    case VI_ERROR_BERR: return "Bus error occurred during transfer.";
    case VI_ERROR_ALLOC: return "Insufficient system resources to perform the necessary memory allocation.";
    case VI_ERROR_IO: return "Could not perform the operation because of an I/O error.";
    case VI_ERROR_NLISTENERS: return "No listeners condition is detected (both NRFD and NDAC are deasserted).";
    case VI_ERROR_NSYS_CNTLR: return "The interface is not the system controller.";
    case VI_ERROR_INV_MASK: return "The given buffer mask is not valid.";
    case VI_ERROR_NSUP_OPER: return "The given session does not support this operation.";
    case VI_ERROR_ASRL_PARITY: return "A parity error occurred during transfer.";
    case VI_ERROR_ASRL_FRAMING: return "A framing error occurred during transfer.";
    case VI_ERROR_ASRL_OVERRUN: return "An overrun error occurred during transfer.";
    case VI_ERROR_RSRC_BUSY: return "The resource is valid, but it cannot be accessed at this time.";
    case VI_ERROR_INV_PARAMETER: return "The value of a parameter is invalid.";
    case VI_ERROR_INV_SIZE: return "The specified size is invalid.";
    case VI_ERROR_NIMPL_OPER: return "The given operation is not implemented.";
    case VI_ERROR_INV_LENGTH: return "Invalid length specified.";
    case VI_ERROR_LIBRARY_NFOUND: return "A code library required by VISA could not be located or loaded.";
    case VI_ERROR_INTF_NUM_NCONFIG: return "The interface type is valid, but the specified interface number is not configured.";
    case VI_ERROR_CONN_LOST: return "The connection for the given session has been lost.";
    case VI_ERROR_NPERMISSION: return "Access to the resource or remote machine is denied.";
    default: return nullptr;
  }
}

std::string Describe(ViStatus status) {
  const char* text = StatusText(status);
  std::string out = text ? text : "Unknown status code " + std::to_string(status) + ".";
  const LastFailure& last = tLast;
  // Example: after Fail(VI_ERROR_TMO, r), Describe(VI_ERROR_TMO) gives the time-out text followed
  // by r in parentheses, while Describe(VI_ERROR_IO) gives the plain text; VI_SUCCESS never gets a
  // reason.
  if (status == last.status && status != VI_SUCCESS && last.length > 0)
    out += " (" + std::string(last.reason, last.length) + ")";
  return out;
}

}  // namespace visa
