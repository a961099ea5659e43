/*
 * Turns the HRESULT carried by a CViException into text and hands it to the COM error object. The
 * code's masked high bits pick a row of kFacilities. That row gives the category label for errors
 * and for warnings, and either a fixed template or a route to a message. The route is the IVI-COM
 * table by exact code, the VISA table by offset, or the exception's own text. Only IVI-COM table
 * texts get the argument put in for "%s". The component name and error source, set once by
 * InitErrorReporter, go into the description and the error object.
 */
#include "ivibase/report_error.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

#include "com/errorinfo.h"

namespace ivicom {
namespace {

// Process-wide names of the reporting component, read and written only while holding `mutex`.
struct Reporter {
  std::mutex mutex;
  std::string componentName;
  std::string errorSource;
};

// A function-local static is built on the first call, once, even when several threads make that
// call together.
Reporter& TheReporter() {
  static Reporter reporter;
  return reporter;
}

// One row of a message table: an exact code, or for the VISA table an offset from the facility
// base, with its text.
struct CodeText {
  uint32_t code;
  const char* text;
};

// Searched by exact code. Rows whose top bit is clear are warnings that still land in this
// facility: 0x00047065 masked to 0x00047000, with the top bit forced, becomes 0x80047000. Texts
// holding "%s" take the argument.
constexpr CodeText kIviComMessages[] = {
    {0x80047000, "E_IVI_CANNOT_RECOVER: Failure - cannot recover"},
    {0x80047001, "E_IVI_INSTRUMENT_STATUS: Instrument error detected. Use ErrorQuery() to determine the error(s)"},
    {0x80047002, "E_IVI_CANNOT_OPEN_FILE: Cannot open file"},
    {0x80047003, "E_IVI_READING_FILE: Error reading file"},
    {0x80047004, "E_IVI_WRITING_FILE: Error writing file"},
    {0x8004700B, "E_IVI_INVALID_PATHNAME: The pathname is invalid"},
    {0x80047010, "E_IVI_INVALID_VALUE: Invalid value (%s) passed to method"},
    {0x80047011, "E_IVI_METHOD_NOT_SUPPORTED: Method is not supported"},
    {0x80047012, "E_IVI_PROPERTY_NOT_SUPPORTED: property is not supported"},
    {0x80047013, "E_IVI_VALUE_NOT_SUPPORTED: Value (%s) is not supported"},
    {0x8004701D, "E_IVI_NOT_INITIALIZED: A connection to the instrument has not been established"},
    {0x80047020, "E_IVI_UNKNOWN_CHANNEL_NAME: Unknown channel name (%s)"},
    {0x80047023, "E_IVI_TOO_MANY_OPEN_FILES: Too many files are open"},
    {0x80047044, "E_IVI_CHANNEL_NAME_REQUIRED: A channel name is required"},
    {0x80047049, "E_IVI_MISSING_OPTION_NAME: The option string is missing an option name"},
    {0x8004704A, "E_IVI_MISSING_OPTION_VALUE: The option string is missing an option value"},
    {0x8004704B, "E_IVI_BAD_OPTION_NAME: Bad option name is found in the option string"},
    {0x8004704C, "E_IVI_BAD_OPTION_VALUE: Bad option value is found in the option string"},
    {0x80047056, "E_IVI_OUT_OF_MEMORY: Could not allocate necessary memory"},
    {0x80047057, "E_IVI_OPERATION_PENDING: Operation in progress"},
    {0x80047058, "E_IVI_NULL_POINTER: Null pointer passed"},
    {0x80047059, "E_IVI_UNEXPECTED_RESPONSE: Unexpected response from instrument"},
    {0x8004705B, "E_IVI_FILE_NOT_FOUND: File not found"},
    {0x8004705C, "E_IVI_INVALID_FILE_FORMAT: Invalid file format"},
    {0x8004705D, "E_IVI_STATUS_NOT_AVAILABLE: The instrument status is not available"},
    {0x8004705E, "E_IVI_ID_QUERY_FAILED: Instrument ID query failed"},
    {0x8004705F, "E_IVI_RESET_FAILED: Instrument reset failed"},
    {0x80047060, "E_IVI_RESOURCE_UNKNOWN: Unknown resource"},
    {0x80047061, "E_IVI_ALREADY_INITIALIZED: The driver is already initialized"},
    {0x80047062, "E_IVI_CANNOT_CHANGE_SIMULATION_STATE: The simulation state cannot be changed"},
    {0x80047063,
     "E_IVI_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR: The number of levels in the selector is not valid for the repeated "
     "capability"},
    {0x80047064, "E_IVI_INVALID_RANGE_IN_SELECTOR: The range is not valid for the repeated capability"},
    {0x80047065, "E_IVI_UNKNOWN_NAME_IN_SELECTOR: Unknown name in selector"},
    {0x80047066, "E_IVI_BADLY_FORMED_SELECTOR: The repeated capability selector is badly-formed"},
    {0x80047067, "E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER: Unknown physical identifier"},
    {0x00047065, "E_IVI_NSUP_ID_QUERY: ID Query is not supported by this instrument"},
    {0x00047066, "E_IVI_NSUP_RESET: Reset is not supported by this instrument"},
    {0x00047067, "E_IVI_NSUP_SELF_TEST: Self test is not supported by this instrument"},
    {0x00047068, "E_IVI_NSUP_ERROR_QUERY: Error query is not supported by this instrument"},
    {0x00047069, "E_IVI_NSUP_REV_QUERY: Firmware revision query is not supported by this instrument"},
};

// The VISA COM error codes 0x80040000-0x800400A6, by their offset.
constexpr CodeText kVisaComMessages[] = {
    {0x00, "E_VISA_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
    {0x0E, "E_VISA_INV_OBJECT: The given session or object reference is invalid."},
    {0x0F, "E_VISA_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified operation cannot be performed, "
           "because the resource is locked."},
    {0x10, "E_VISA_INV_EXPR: Invalid expression specified for search."},
    {0x11, "E_VISA_RSRC_NFOUND: Specified expression does not match any devices."},
    {0x12, "E_VISA_INV_RSRC_NAME: Invalid resource reference specified. Parsing error."},
    {0x13, "E_VISA_INV_ACC_MODE: Invalid access mode."},
    {0x15, "E_VISA_TMO: Timeout expired before operation completed."},
    {0x16, "E_VISA_CLOSING_FAILED: The VISA driver failed to properly close the session or object reference."},
    {0x1B, "E_VISA_INV_DEGREE: Specified degree is invalid."},
    {0x1C, "E_VISA_INV_JOB_ID: Specified job identifier is invalid."},
    {0x1D, "E_VISA_NSUP_ATTR: The specified attribute is not defined or supported by the referenced resource."},
    {0x1E, "E_VISA_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or is not supported as defined "
           "by the resource."},
    {0x1F, "E_VISA_ATTR_READONLY: The specified attribute is read-only."},
    {0x20, "E_VISA_INV_LOCK_TYPE: The specified type of lock is not supported by this resource."},
    {0x21, "E_VISA_INV_ACCESS_KEY: The access key to the resource associated with this session is invalid."},
    {0x26, "E_VISA_INV_EVENT: Specified event type is not supported by the resource."},
    {0x27, "E_VISA_INV_MECH: Invalid mechanism specified."},
    {0x28, "E_VISA_HNDLR_NINSTALLED: A handler is not currently installed for the specified event."},
    {0x29, "E_VISA_INV_HNDLR_REF: The given handler reference is invalid."},
    {0x2A, "E_VISA_INV_CONTEXT: Specified event context is invalid."},
    {0x2D, "E_VISA_QUEUE_OVERFLOW: The event queue for the specified type has overflowed (usually due to previous "
           "events not having been closed)."},
    {0x2F, "E_VISA_NENABLED: The session must be enabled for events of the specified type in order to receive them."},
    {0x30, "E_VISA_ABORT: The operation was aborted."},
    {0x34, "E_VISA_RAW_WR_PROT_VIOL: Violation of raw write protocol occurred during transfer."},
    {0x35, "E_VISA_RAW_RD_PROT_VIOL: Violation of raw read protocol occurred during transfer."},
    {0x36, "E_VISA_OUTP_PROT_VIOL: Device reported an output protocol error during transfer."},
    {0x37, "E_VISA_INP_PROT_VIOL: Device reported an input protocol error during transfer."},
    {0x38, "E_VISA_BERR: Bus error occurred during transfer."},
    {0x39, "E_VISA_IN_PROGRESS: Unable to queue the asynchronous operation because there is already an operation in "
           "progress."},
    {0x3A, "E_VISA_INV_SETUP: Implementation-specific configuration is corrupt or invalid, or the resource ."},
    {0x3B, "E_VISA_QUEUE_ERROR: Unable to queue the asynchronous operation."},
    {0x3C, "E_VISA_ALLOC: Insufficient system resources to perform necessary memory allocation."},
    {0x3D, "E_VISA_INV_MASK: Invalid buffer mask specified."},
    {0x3E, "E_VISA_IO: An unknown I/O error occured during transfer."},
    {0x3F, "E_VISA_INV_FMT: A format specifier in the format string is invalid."},
    {0x41, "E_VISA_NSUP_FMT: A format specifier in the format string is not supported."},
    {0x42, "E_VISA_LINE_IN_USE: The specified trigger line is currently in use."},
    {0x46, "E_VISA_NSUP_MODE: The specified mode is not supported by this VISA implementation."},
    {0x4A, "E_VISA_SRQ_NOCCURRED: Service request has not been received for the session."},
    {0x4E, "E_VISA_INV_SPACE: Invalid address space specified."},
    {0x51, "E_VISA_INV_OFFSET: Invalid offset specified."},
    {0x52, "E_VISA_INV_WIDTH: Invalid access width specified."},
    {0x54, "E_VISA_NSUP_OFFSET: Specified offset is not accessible from this hardware."},
    {0x55, "E_VISA_NSUP_VAR_WIDTH: Cannot support source and destination widths that are different."},
    {0x57, "E_VISA_WINDOW_NMAPPED: The specified session is not currently mapped."},
    {0x59, "E_VISA_RESP_PENDING: A previous response is still pending, causing a multiple query error."},
    {0x5F, "E_VISA_NLISTENERS: No listeners condition is detected (both NRFD and NDAC are deasserted)."},
    {0x60, "E_VISA_NCIC: The interface associated with this session is not currently the controller in charge."},
    {0x61, "E_VISA_NSYS_CNTLR: The interface associated with this session is not the system controller."},
    {0x67, "E_VISA_NSUP_OPER: The given session or object reference does not support this operation."},
    {0x68, "E_VISA_INTR_PENDING: An interrupt is still pending from a previous call."},
    {0x6A, "E_VISA_ASRL_PARITY: A parity error occurred during transfer."},
    {0x6B, "E_VISA_ASRL_FRAMING: A framing error occurred during transfer."},
    {0x6C, "E_VISA_ASRL_OVERRUN: An overrun error occurred during transfer. A character was not read from the hardware "
           "before the next character arrived."},
    {0x6E, "E_VISA_TRIG_NMAPPED: The path from the trigger source line to the destination line is not currently "
           "mapped."},
    {0x70, "E_VISA_NSUP_ALIGN_OFFSET: The specified offset is not properly aligned for the access width of the "
           "operation."},
    {0x71, "E_VISA_USER_BUF: A specified user buffer is not valid or cannot be accessed for the required size."},
    {0x72, "E_VISA_RSRC_BUSY: The resource is valid, but VISA cannot currently access it."},
    {0x76, "E_VISA_NSUP_WIDTH: Specified width is not supported by this hardware."},
    {0x78, "E_VISA_INV_PARAMETER: The value of some parameter (which parameter is not known) is invalid."},
    {0x79, "E_VISA_INV_PROT: The protocol specified is invalid."},
    {0x7B, "E_VISA_INV_SIZE: Invalid size of window specified."},
    {0x80, "E_VISA_WINDOW_MAPPED: The specified session currently contains a mapped window."},
    {0x81, "E_VISA_NIMPL_OPER: The given operation is not implemented."},
    {0x83, "E_VISA_INV_LENGTH: Invalid length specified."},
    {0x91, "E_VISA_INV_MODE: The specified mode is invalid."},
    {0x9C, "E_VISA_SESN_NLOCKED: The current session did not have a lock on the resource."},
    {0x9D, "E_VISA_MEM_NSHARED: The device does not export any memory."},
    {0x9E, "E_VISA_LIBRARY_NFOUND: A code library required by VISA could not be located or loaded."},
    {0x9F, "E_VISA_NSUP_INTR: The interface cannot generate an interrupt on the requested level or with the requested "
           "statusID value."},
    {0xA0, "E_VISA_INV_LINE: The value specified by the line parameter is invalid."},
    {0xA1, "E_VISA_FILE_ACCESS: An error occurred while trying to open the specified file. Possible reasons include an "
           "invalid path or lack of access rights."},
    {0xA2, "E_VISA_FILE_IO: An error occurred while performing I/O on the specified file."},
    {0xA3, "E_VISA_NSUP_LINE: One of the specified lines is not supported by this VISA implementation, or the line "
           "cannot be used for this operation."},
    {0xA4, "E_VISA_NSUP_MECH: The specified mechanism is not supported by the given event type."},
    {0xA5, "E_VISA_INTF_NUM_NCONFIG: The interface type is valid but the specified interface number is not "
           "configured."},
    {0xA6, "E_VISA_CONN_LOST: The I/O connection for the given session has been lost."},
};
// Adding or removing a row without changing this count stops the build.
static_assert(std::size(kVisaComMessages) == 78);

// Used when a code falls in a facility but has no row; neither text holds "%s", so nothing is
// filled in.
constexpr const char* kUnknownIviCom = "Unknown IVI-COM error. The error code is not mapped.";
constexpr const char* kUnknownVisa = "Unknown VISA error. The error code is not mapped.";

// `value` is the masked code the row stands for; `error` or `warning` becomes the category, chosen
// by the sign of the code.
struct Facility {
  uint32_t value;
  const char* error;
  const char* warning;
  const char* fixedTemplate;  // null: from a table or the exception
};

// The values are distinct, so a code matches at most one row.
constexpr Facility kFacilities[] = {
    {0x80040000, "VISA Error", "VISA Warning", nullptr},
    {0x80041000, "IVI Error", "IVI Warning", "IVI Standard Cross Claas Capabilities error"},
    {0x80042000, "IVI Class Error", "IVI Class Warning", "IVI Class Driver error"},
    {0x80044000, "IVI Specific Error", "IVI Specific Warning", "IVI Specific Driver error"},
    {0x80045000, "IVI MSS Error", "IVI MSS Warning", "IVI MSS error"},
    {0x80046000, "IVI Vendor Specific Error", "IVI Vendor Specific Warning", "IVI vendor specific error"},
    {0x80047000, "IVI Error", "IVI Warning", nullptr},
};
// Its value 0 never equals a computed facility, whose top bit is always set. It is therefore only
// the fallback, and its value lets Template recognise that fallback.
constexpr Facility kOtherFacility = {0, "Error", "Warning", "unknown error"};

// Linear scan that returns the text of the first row with the exact code, or nullptr when none
// matches.
template <size_t N>
const char* Lookup(const CodeText (&table)[N], uint32_t code) {
  for (const CodeText& row : table)
    if (row.code == code) return row.text;
  return nullptr;
}

// The message template of a code; `ownText` is the exception's own message
// for the specific-driver facility (taken as it stands, without "%s").
std::pair<std::string, bool> Template(const Facility& facility, uint32_t code, const CViException& e) {
  // The bool tells DescribeError whether to fill "%s" and append the exception's text; only a hit
  // in the IVI-COM table sets it.
  switch (facility.value) {
    case 0x80047000: {
      const char* text = Lookup(kIviComMessages, code);
      return {text ? text : kUnknownIviCom, text != nullptr};
    }
    case 0x80040000: {
      const uint32_t offset = code - 0x80040000u;  // warnings of the facility wrap far beyond the table
      // Code 0x80040015 gives offset 0x15 and the timeout row. Offsets past 0xA6 skip the scan and
      // give the unknown VISA text.
      const char* text = offset <= 0xA6 ? Lookup(kVisaComMessages, offset) : nullptr;
      // VISA texts are never filled or extended, whatever the argument.
      return {text ? text : kUnknownVisa, false};
    }
    // The specific-driver facility prefers the exception's own text whole, and falls back to its
    // fixed template.
    case 0x80044000:
      if (e.Text()) return {*e.Text(), false};
      return {facility.fixedTemplate, false};
    default:
      // A code of no IVI or VISA facility (a system failure, such as an
      // instrument mutex that another user's folder keeps from this one)
      // says what happened when it holds a text.
      if (facility.value == kOtherFacility.value && e.Text()) return {*e.Text(), false};
      // Every other listed facility gets its fixed template, even when the exception carries text.
      return {facility.fixedTemplate, false};
  }
}

// Puts `argument` for the first "%s" of the template, as plain text.
std::string Fill(std::string templ, std::string_view argument) {
  // Only the first "%s" is replaced, and the argument goes in verbatim, so a "%s" inside the
  // argument stays literal. A template without "%s" comes back unchanged.
  const size_t at = templ.find("%s");
  if (at != std::string::npos) templ.replace(at, 2, argument);
  return templ;
}

}  // namespace

// The first non-empty value of each name wins, and later calls leave it as it is. An empty
// argument leaves the field open for a later call.
void InitErrorReporter(std::string_view componentName, std::string_view errorSource) {
  Reporter& r = TheReporter();
  std::lock_guard lock(r.mutex);
  if (r.componentName.empty()) r.componentName = componentName;
  if (r.errorSource.empty()) r.errorSource = errorSource;
}

// Returns a copy taken under the lock; it is empty until InitErrorReporter has set it.
std::string ComponentName() {
  Reporter& r = TheReporter();
  std::lock_guard lock(r.mutex);
  return r.componentName;
}

// Same rule as ComponentName: a copy under the lock, empty before initialisation.
std::string ErrorSource() {
  Reporter& r = TheReporter();
  std::lock_guard lock(r.mutex);
  return r.errorSource;
}

ErrorText DescribeError(const CViException& e, std::optional<std::string_view> argument) {
  const uint32_t code = static_cast<uint32_t>(e.Code());
  // Keeps the upper 20 bits and forces the top bit: 0x8004704B gives 0x80047000, and the warning
  // 0x00047065 also gives 0x80047000.
  const uint32_t facilityValue = (code & 0xFFFFF000u) | 0x80000000u;
  const Facility* facility = &kOtherFacility;
  // Without a match the facility stays kOtherFacility.
  for (const Facility& f : kFacilities)
    if (f.value == facilityValue) facility = &f;
  // An HRESULT with the top bit set is negative and takes the error label; 0x00047065 is positive
  // and takes "IVI Warning".
  const bool isError = e.Code() < 0;
  auto [templ, fillable] = Template(*facility, code, e);
  // The explicit argument comes first, then the exception's own argument; with neither, "%s" is
  // replaced by nothing.
  const std::string_view arg = argument ? *argument : e.Argument() ? std::string_view(*e.Argument()) : std::string_view{};
  // Templates that are not fillable pass through untouched, so a "%s" in the exception's own text
  // stays as written.
  std::string message = fillable ? Fill(std::move(templ), arg) : std::move(templ);
  // A text of its own completes a code of the IVI-COM table (which file, and
  // why), as it stands.
  if (facility->value == 0x80047000 && fillable && e.Text() && !e.Text()->empty()) message += ": " + *e.Text();
  // Category first, message second.
  return {isError ? facility->error : facility->warning, std::move(message)};
}

// Builds the text "<category> in the method "<method>" in the component "<name>".", then a newline
// and the message. For example: IVI Error in the method "Init" in the component "Drv". followed by
// E_IVI_NULL_POINTER: Null pointer passed.
std::string ErrorDescription(const CViException& e, std::string_view method, std::optional<std::string_view> argument) {
  ErrorText text = DescribeError(e, argument);
  std::string description = std::move(text.category);
  description += " in the method \"";
  description += method;
  description += "\" in the component \"";
  description += ComponentName();
  description += "\".\n";
  description += text.message;
  return description;
}

// Success codes other than S_OK and S_FALSE, such as the IVI-COM warnings with the top bit clear,
// still get an error object.
HRESULT ReportError(const CViException& e, const IID& iid, std::string_view method,
                    std::optional<std::string_view> argument) {
  const HRESULT code = e.Code();
  // S_OK and S_FALSE return at once, without touching any error object.
  if (code == S_OK || code == S_FALSE) return code;
  try {
    // Each name is read under the reporter lock. An exception thrown while building the text or
    // setting the error object is swallowed by the catch below.
    com::SetErrorInfoText(ErrorDescription(e, method, argument), ErrorSource(), iid);
  } catch (...) {
    // The code still reaches the caller, without an error object.
  }
  // The exception's code is returned unchanged on every path.
  return code;
}

}  // namespace ivicom
