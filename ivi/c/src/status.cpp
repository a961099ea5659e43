/*
 * Turns status codes into text, turns HRESULTs into status codes, and copies text into callers'
 * buffers. Four constant tables (IVI and VISA errors and warnings) pair each code with its
 * message. Lookup binary-searches one table and falls back to that table's own unmapped text for a
 * code it lacks. ErrorMessageText first answers three driver codes of its own, then picks a table
 * by the upper 16 bits of the status. HResultToViStatus rebuilds a COM failure as a VISA or IVI
 * status by keeping its low bits and replacing its upper bits. The functions keep no mutable state
 * between calls.
 */
#include "status.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vd7300 {
namespace {

// A code and its message. Every table of these must stay in ascending code order, because Lookup
// binary-searches it; an entry out of place can make neighbouring codes report as unmapped.
struct Entry {
  // Held unsigned to match how Lookup converts the status before searching, and the tables are
  // ordered by this unsigned value.
  uint32_t code;
  // Each view points into a string literal, so the text lives for the whole program and a returned
  // view may be kept by the caller.
  std::string_view text;
};

// Errors of the IVI family, in code order.
constexpr Entry kIviErrors[] = {
    {0xBFFA0000, "IVI_ERROR_CANNOT_RECOVER: Failure cannot recover."},
    {0xBFFA0001, "IVI_ERROR_INSTRUMENT_STATUS: Instrument error detected. Call the error query function to get the error(s)."},
    {0xBFFA0002, "IVI_ERROR_CANNOT_OPEN_FILE: The file cannot be opened."},
    {0xBFFA0003, "IVI_ERROR_READING_FILE: An error occurred while reading the file."},
    {0xBFFA0004, "IVI_ERROR_WRITING_FILE: An error occurred while writing the file."},
    {0xBFFA0005, "IVI_ERROR_DRIVER_MODULE_NOT_FOUND: The instrument driver module was not found."},
    {0xBFFA0006, "IVI_ERROR_CANNOT_OPEN_DRIVER_MODULE: The instrument driver module cannot be opened."},
    {0xBFFA0007, "IVI_ERROR_INVALID_DRIVER_MODULE: The instrument driver module is invalid or corrupt."},
    {0xBFFA0008, "IVI_ERROR_UNDEFINED_REFERENCES: The instrument driver module has undefined references."},
    {0xBFFA0009, "IVI_ERROR_FUNCTION_NOT_FOUND: A function was not found in the instrument driver module."},
    {0xBFFA000A, "IVI_ERROR_LOADING_DRIVER_MODULE: An error occurred while loading the instrument driver module."},
    {0xBFFA000B, "IVI_ERROR_INVALID_PATHNAME: The path name is invalid."},
    {0xBFFA000C, "IVI_ERROR_INVALID_ATTRIBUTE: Attribute ID not recognized."},
    {0xBFFA000D, "IVI_ERROR_IVI_ATTR_NOT_WRITABLE: The attribute is not writable."},
    {0xBFFA000E, "IVI_ERROR_IVI_ATTR_NOT_READABLE: The attribute is not readable."},
    {0xBFFA000F, "IVI_ERROR_INVALID_PARAMETER: Invalid parameter."},
    {0xBFFA0010, "IVI_ERROR_INVALID_VALUE: Invalid value for parameter or property."},
    {0xBFFA0011, "IVI_ERROR_FUNCTION_NOT_SUPPORTED: The function or method is not supported."},
    {0xBFFA0012, "IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED: The attribute or property is not supported."},
    {0xBFFA0013, "IVI_ERROR_VALUE_NOT_SUPPORTED: The value is not supported."},
    {0xBFFA0014, "IVI_ERROR_INVALID_TYPE: The type is invalid."},
    {0xBFFA0015, "IVI_ERROR_TYPES_DO_NOT_MATCH: The types do not match."},
    {0xBFFA0016, "IVI_ERROR_MULTIPLE_DEFERRED_SETTING: The attribute already has a deferred setting."},
    {0xBFFA0017, "IVI_ERROR_ITEM_ALREADY_EXISTS: The item already exists."},
    {0xBFFA0018, "IVI_ERROR_INVALID_CONFIGURATION: Not a valid configuration."},
    {0xBFFA0019, "IVI_ERROR_VALUE_NOT_AVAILABLE: The value is not available."},
    {0xBFFA001A, "IVI_ERROR_ATTRIBUTE_VALUE_NOT_KNOWN: The attribute value is not known."},
    {0xBFFA001B, "IVI_ERROR_NO_RANGE_TABLE: There is no range table."},
    {0xBFFA001C, "IVI_ERROR_INVALID_RANGE_TABLE: The range table is invalid."},
    {0xBFFA001D, "IVI_ERROR_NOT_INITIALIZED: A connection to the instrument has not been established."},
    {0xBFFA001E, "IVI_ERROR_NON_INTERCHANGEABLE_BEHAVIOR: Non interchangeable behaviour."},
    {0xBFFA001F, "IVI_ERROR_NO_CHANNEL_TABLE: No channel table has been built for the session."},
    {0xBFFA0020, "IVI_ERROR_UNKNOWN_CHANNEL_NAME: Channel name specified is not valid."},
    {0xBFFA0021, "IVI_ERROR_SYS_RSRC_ALLOC: Unable to allocate a system resource."},
    {0xBFFA0022, "IVI_ERROR_ACCESS_DENIED: Permission to access the file was denied."},
    {0xBFFA0023, "IVI_ERROR_TOO_MANY_OPEN_FILES: Too many files are open."},
    {0xBFFA0024, "IVI_ERROR_UNABLE_TO_CREATE_TEMP_FILE: Unable to create a temporary file."},
    {0xBFFA0025, "IVI_ERROR_NO_UNUSED_TEMP_FILENAMES: All temporary file names are in use."},
    {0xBFFA0026, "IVI_ERROR_DISK_FULL: The disk is full."},
    {0xBFFA0027, "IVI_ERROR_CONFIG_FILE_NOT_FOUND: The configuration file was not found."},
    {0xBFFA0028, "IVI_ERROR_CANNOT_OPEN_CONFIG_FILE: The configuration file cannot be opened."},
    {0xBFFA0029, "IVI_ERROR_ERROR_READING_CONFIG_FILE: An error occurred while reading the configuration file."},
    {0xBFFA002A, "IVI_ERROR_BAD_INTEGER_IN_CONFIG_FILE: Invalid integer in the configuration file."},
    {0xBFFA002B, "IVI_ERROR_BAD_DOUBLE_IN_CONFIG_FILE: Invalid floating-point value in the configuration file."},
    {0xBFFA002C, "IVI_ERROR_BAD_BOOLEAN_IN_CONFIG_FILE: Invalid Boolean value in the configuration file."},
    {0xBFFA002D, "IVI_ERROR_CONFIG_ENTRY_NOT_FOUND: An entry is missing from the configuration file."},
    {0xBFFA002E, "IVI_ERROR_DRIVER_DLL_INIT_FAILED: The initialization of the driver library failed."},
    {0xBFFA002F, "IVI_ERROR_DRIVER_UNRESOLVED_SYMBOL: The driver library has an unresolved external reference."},
    {0xBFFA0030, "IVI_ERROR_CANNOT_FIND_CVI_RTE: The run-time engine was not found."},
    {0xBFFA0031, "IVI_ERROR_CANNOT_OPEN_CVI_RTE: The run-time engine cannot be opened."},
    {0xBFFA0032, "IVI_ERROR_CVI_RTE_INVALID_FORMAT: The run-time engine has an invalid format."},
    {0xBFFA0033, "IVI_ERROR_CVI_RTE_MISSING_FUNCTION: The run-time engine lacks a required function."},
    {0xBFFA0034, "IVI_ERROR_CVI_RTE_INIT_FAILED: The initialization of the run-time engine failed."},
    {0xBFFA0035, "IVI_ERROR_CVI_RTE_UNRESOLVED_SYMBOL: The run-time engine has an unresolved external reference."},
    {0xBFFA0036, "IVI_ERROR_LOADING_CVI_RTE: An error occurred while loading the run-time engine."},
    {0xBFFA0037, "IVI_ERROR_CANNOT_OPEN_DLL_FOR_EXPORTS: The library cannot be opened to read its exports."},
    {0xBFFA0038, "IVI_ERROR_DLL_CORRUPTED: The library is corrupt."},
    {0xBFFA0039, "IVI_ERROR_NO_DLL_EXPORT_TABLE: The library has no export table."},
    {0xBFFA003A, "IVI_ERROR_UNKNOWN_DEFAULT_SETUP_ATTR: Unknown attribute name in the default setup."},
    {0xBFFA003B, "IVI_ERROR_INVALID_DEFAULT_SETUP_VAL: Invalid attribute value in the default setup."},
    {0xBFFA003C, "IVI_ERROR_UNKNOWN_MEMORY_PTR: The memory pointer is not known."},
    {0xBFFA003D, "IVI_ERROR_EMPTY_CHANNEL_LIST: The channel list is empty."},
    {0xBFFA003E, "IVI_ERROR_DUPLICATE_CHANNEL_STRING: The channel list holds a channel name twice."},
    {0xBFFA003F, "IVI_ERROR_DUPLICATE_VIRT_CHAN_NAME: A virtual channel name is given twice."},
    {0xBFFA0040, "IVI_ERROR_MISSING_VIRT_CHAN_NAME: A virtual channel name is missing."},
    {0xBFFA0041, "IVI_ERROR_BAD_VIRT_CHAN_NAME: A virtual channel name is invalid."},
    {0xBFFA0042, "IVI_ERROR_UNASSIGNED_VIRT_CHAN_NAME: A virtual channel name has no assignment."},
    {0xBFFA0043, "IVI_ERROR_BAD_VIRT_CHAN_ASSIGNMENT: A virtual channel assignment is invalid."},
    {0xBFFA0044, "IVI_ERROR_CHANNEL_NAME_REQUIRED: A channel name is required."},
    {0xBFFA0045, "IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED: A channel name is not allowed."},
    {0xBFFA0046, "IVI_ERROR_ATTR_NOT_VALID_FOR_CHANNEL: The attribute is not valid for the channel."},
    {0xBFFA0047, "IVI_ERROR_ATTR_MUST_BE_CHANNEL_BASED: The attribute must be channel-based."},
    {0xBFFA0048, "IVI_ERROR_CHANNEL_ALREADY_EXCLUDED: The channel is already excluded."},
    {0xBFFA0049, "IVI_ERROR_MISSING_OPTION_NAME: The option string is missing an option name."},
    {0xBFFA004A, "IVI_ERROR_MISSING_OPTION_VALUE: The option string is missing an option value."},
    {0xBFFA004B, "IVI_ERROR_BAD_OPTION_NAME: The option string holds an unknown option name."},
    {0xBFFA004C, "IVI_ERROR_BAD_OPTION_VALUE: The option string holds an invalid option value."},
    {0xBFFA004D, "IVI_ERROR_NOT_CREATED_BY_CLASS: The session was not created by a class driver."},
    {0xBFFA004E, "IVI_ERROR_IVI_INI_IS_RESERVED: The configuration file name is reserved."},
    {0xBFFA004F, "IVI_ERROR_DUP_RUNTIME_CONFIG_ENTRY: A run-time configuration entry is given twice."},
    {0xBFFA0050, "IVI_ERROR_INDEX_IS_ONE_BASED: The index is one-based."},
    {0xBFFA0051, "IVI_ERROR_INDEX_IS_TOO_HIGH: The index is too high."},
    {0xBFFA0052, "IVI_ERROR_ATTR_NOT_CACHEABLE: The attribute cannot be cached."},
    {0xBFFA0053, "IVI_ERROR_ADDR_ATTRS_MUST_BE_HIDDEN: Address attributes must be hidden."},
    {0xBFFA0054, "IVI_ERROR_BAD_CHANNEL_NAME: The channel name is invalid."},
    {0xBFFA0055, "IVI_ERROR_BAD_PREFIX_IN_CONFIG_FILE: The configuration file holds an invalid prefix."},
    {0xBFFA0056, "IVI_ERROR_OUT_OF_MEMORY: Could not allocate the necessary memory."},
    {0xBFFA0057, "IVI_ERROR_OPERATION_PENDING: An operation is in progress."},
    {0xBFFA0058, "IVI_ERROR_NULL_POINTER: Null pointer passed."},
    {0xBFFA0059, "IVI_ERROR_UNEXPECTED_RESPONSE: Unexpected response from the instrument."},
    {0xBFFA005B, "IVI_ERROR_FILE_NOT_FOUND: File not found."},
    {0xBFFA005C, "IVI_ERROR_INVALID_FILE_FORMAT: The file format is invalid."},
    {0xBFFA005D, "IVI_ERROR_STATUS_NOT_AVAILABLE: The instrument status is not available."},
    {0xBFFA005E, "IVI_ERROR_ID_QUERY_FAILED: Instrument ID query failed."},
    {0xBFFA005F, "IVI_ERROR_RESET_FAILED: Instrument reset failed."},
    {0xBFFA0060, "IVI_ERROR_RESOURCE_UNKNOWN: Insufficient location information or resource not present in the system."},
    {0xBFFA0061, "IVI_ERROR_ALREADY_INITIALIZED: The driver is already initialized."},
    {0xBFFA0062, "IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE: The simulation state cannot be changed."},
    {0xBFFA0063, "IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR: Invalid number of levels in selector."},
    {0xBFFA0064, "IVI_ERROR_INVALID_RANGE_IN_SELECTOR: Invalid range in selector."},
    {0xBFFA0065, "IVI_ERROR_UNKOWN_NAME_IN_SELECTOR: Unknown name in selector."},
    {0xBFFA0066, "IVI_ERROR_BADLY_FORMED_SELECTOR: Badly-formed selector."},
    {0xBFFA0067, "IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER: Unknown physical identifier."},
    {0xBFFA1001, "IVI<anyclass>_ERROR_TRIGGER_NOT_SOFTWARE: The trigger source is not software trigger."},
    {0xBFFA1190, "IVI_ERROR_INVALID_SESSION_HANDLE: The session handle is not valid."},
    {0xBFFA1198, "IVI_ERROR_CANNOT_CREATE_LOCK: The session lock cannot be created."},
    {0xBFFA11A0, "IVI_ERROR_CANNOT_CREATE_THREAD_LOCAL: Thread-local storage cannot be created."},
    {0xBFFA6000, "IVI_ERROR_CANNOT_MODIFY_REPEATED_CAPABILITY_TABLE: The repeated capability table cannot be modified."},
    {0xBFFA6001, "IVI_ERROR_CANNOT_RESTRICT_ATTRIBUTE_TWICE: An attribute cannot be restricted twice."},
    {0xBFFA6002, "IVI_ERROR_REPEATED_CAPABILITY_ALREADY_EXISTS: The repeated capability already exists."},
    {0xBFFA6003, "IVI_ERROR_REPEATED_CAPABILITY_NOT_DEFINED: The repeated capability is not defined."},
    {0xBFFA6004, "IVI_ERROR_INVALID_REPEATED_CAPABILITY_NAME: The repeated capability name is invalid."},
    {0xBFFA600D, "IVI_ERROR_CONFIG_SERVER_NOT_PRESENT: The IVI configuration server is not present."},
};

// Positive IVI codes. IviErrorText searches here for any non-negative status, so zero, or any code
// outside these five, gets the unmapped-warning text.
constexpr Entry kIviWarnings[] = {
    {0x3FFA0065, "IVI_WARN_NSUP_ID_QUERY: ID Query is not supported by this instrument."},
    {0x3FFA0066, "IVI_WARN_NSUP_RESET: Reset is not supported by this instrument."},
    {0x3FFA0067, "IVI_WARN_NSUP_SELF_TEST: Self test is not supported by this instrument."},
    {0x3FFA0068, "IVI_WARN_NSUP_ERROR_QUERY: Error query is not supported by this instrument."},
    {0x3FFA0069, "IVI_WARN_NSUP_REV_QUERY: Firmware revision query is not supported by this instrument."},
};

// Negative VISA codes, searched by VisaErrorText for any negative status. Codes that fall in a gap
// between entries, such as 0xBFFF0001 through 0xBFFF000D, get kUnknownVisaError.
constexpr Entry kVisaErrors[] = {
    {0xBFFF0000, "VI_ERROR_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
    {0xBFFF000E, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
    {0xBFFF000F, "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified operation cannot be performed, because the resource is locked."},
    {0xBFFF0010, "VI_ERROR_INV_EXPR: Invalid expression specified for search."},
    {0xBFFF0011, "VI_ERROR_RSRC_NFOUND: Insufficient location information or the requested device or resource is not present in the system."},
    {0xBFFF0012, "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing error."},
    {0xBFFF0013, "VI_ERROR_INV_ACC_MODE: Invalid access mode."},
    {0xBFFF0015, "VI_ERROR_TMO: Timeout expired before operation completed."},
    {0xBFFF0016, "VI_ERROR_CLOSING_FAILED: The VISA driver failed to properly close the session or object reference."},
    {0xBFFF001B, "VI_ERROR_INV_DEGREE: Specified degree is invalid."},
    {0xBFFF001C, "VI_ERROR_INV_JOB_ID: Specified job identifier is invalid."},
    {0xBFFF001D, "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or supported by the referenced session, event, or find list."},
    {0xBFFF001E, "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or is not supported as defined by the session, event, or find list."},
    {0xBFFF001F, "VI_ERROR_ATTR_READONLY: The specified attribute is read-only."},
    {0xBFFF0020, "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported by this resource."},
    {0xBFFF0021, "VI_ERROR_INV_ACCESS_KEY: The access key to the specified resource is invalid."},
    {0xBFFF0026, "VI_ERROR_INV_EVENT: Specified event type is not supported by the resource."},
    {0xBFFF0027, "VI_ERROR_INV_MECH: Invalid mechanism specified."},
    {0xBFFF0028, "VI_ERROR_HNDLR_NINSTALLED: A handler was not installed."},
    {0xBFFF0029, "VI_ERROR_INV_HNDLR_REF: The given handler reference is invalid."},
    {0xBFFF002A, "VI_ERROR_INV_CONTEXT: Specified event context is invalid."},
    {0xBFFF002F, "VI_ERROR_NENABLED: The session must be enabled for events of the specified type in order to receive them."},
    {0xBFFF0030, "VI_ERROR_ABORT: User abort occurred during transfer."},
    {0xBFFF0034, "VI_ERROR_RAW_WR_PROT_VIOL: Violation of raw write protocol occurred during transfer."},
    {0xBFFF0035, "VI_ERROR_RAW_RD_PROT_VIOL: Violation of raw read protocol occurred during transfer."},
    {0xBFFF0036, "VI_ERROR_OUTP_PROT_VIOL: Device reported an output protocol error during transfer."},
    {0xBFFF0037, "VI_ERROR_INP_PROT_VIOL: Device reported an input protocol error during transfer."},
    {0xBFFF0038, "VI_ERROR_BERR: Bus error occurred during transfer."},
    {0xBFFF0039, "VI_ERROR_IN_PROGRESS: Unable to queue the asynchronous operation because there is already an operation in progress."},
    {0xBFFF003A, "VI_ERROR_INV_SETUP: Unable to start operation because setup is invalid (due to attributes being set to an inconsistent state)."},
    {0xBFFF003B, "VI_ERROR_QUEUE_ERROR: Unable to queue the operation."},
    {0xBFFF003C, "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation."},
    {0xBFFF003D, "VI_ERROR_INV_MASK: Invalid buffer mask specified."},
    {0xBFFF003E, "VI_ERROR_IO: An unknown I/O error occured during transfer."},
    {0xBFFF003F, "VI_ERROR_INV_FMT: A format specifier in the format string is invalid."},
    {0xBFFF0041, "VI_ERROR_NSUP_FMT: A format specifier in the format string is not supported."},
    {0xBFFF0042, "VI_ERROR_LINE_IN_USE: The specified trigger line is currently in use."},
    {0xBFFF0046, "VI_ERROR_NSUP_MODE: The specified mode is not supported by this VISA implementation."},
    {0xBFFF004A, "VI_ERROR_SRQ_NOCCURRED: Service request has not been received for the session."},
    {0xBFFF004E, "VI_ERROR_INV_SPACE: Invalid address space specified."},
    {0xBFFF0051, "VI_ERROR_INV_OFFSET: Invalid offset specified."},
    {0xBFFF0052, "VI_ERROR_INV_WIDTH: Invalid source or destination width specified."},
    {0xBFFF0054, "VI_ERROR_NSUP_OFFSET: Specified offset is not accessible from this hardware."},
    {0xBFFF0055, "VI_ERROR_NSUP_VAR_WIDTH: Cannot support source and destination widths that are different."},
    {0xBFFF0057, "VI_ERROR_WINDOW_NMAPPED: The specified session is not currently mapped."},
    {0xBFFF0059, "VI_ERROR_RESP_PENDING: A previous response is still pending, causing a multiple query error."},
    {0xBFFF005F, "VI_ERROR_NLISTENERS: No listeners condition is detected (both NRFD and NDAC are deasserted)."},
    {0xBFFF0060, "VI_ERROR_NCIC: The interface associated with this session is not currently the controller in charge."},
    {0xBFFF0061, "VI_ERROR_NSYS_CNTLR: The interface associated with this session is not the system controller."},
    {0xBFFF0067, "VI_ERROR_NSUP_OPER: The given session or object reference does not support this operation."},
    {0xBFFF0068, "VI_ERROR_INTR_PENDING: An interrupt is still pending from a previous call."},
    {0xBFFF006A, "VI_ERROR_ASRL_PARITY: A parity error occurred during transfer."},
    {0xBFFF006B, "VI_ERROR_ASRL_FRAMING: A framing error occurred during transfer."},
    {0xBFFF006C, "VI_ERROR_ASRL_OVERRUN: An overrun error occurred during transfer."},
    {0xBFFF006E, "VI_ERROR_TRIG_NMAPPED: The path from the source trigger line to the destination line is not currently mapped."},
    {0xBFFF0070, "VI_ERROR_NSUP_ALIGN_OFFSET: The specified offset is not properly aligned for the access width of the operation."},
    {0xBFFF0071, "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed for the required size."},
    {0xBFFF0072, "VI_ERROR_RSRC_BUSY: The resource is valid, but VISA cannot currently access it."},
    {0xBFFF0076, "VI_ERROR_NSUP_WIDTH: Specified width is not supported by this hardware."},
    {0xBFFF0078, "VI_ERROR_INV_PARAMETER: The value of some parameter is invalid."},
    {0xBFFF0079, "VI_ERROR_INV_PROT: The protocol specified is invalid."},
    {0xBFFF007B, "VI_ERROR_INV_SIZE: Invalid size of window specified."},
    {0xBFFF0080, "VI_ERROR_WINDOW_MAPPED: The specified session currently contains a mapped window."},
    {0xBFFF0081, "VI_ERROR_NIMPL_OPER: The given operation is not implemented."},
    {0xBFFF0083, "VI_ERROR_INV_LENGTH: Invalid length specified."},
    {0xBFFF0091, "VI_ERROR_INV_MODE: The specified mode is invalid."},
    {0xBFFF009C, "VI_ERROR_SESN_NLOCKED: The current session did not have any lock on the resource."},
    {0xBFFF009D, "VI_ERROR_MEM_NSHARED: The device does not export any memory."},
    {0xBFFF009E, "VI_ERROR_LIBRARY_NFOUND: A code library required by VISA could not be located or loaded."},
    {0xBFFF009F, "VI_ERROR_NSUP_INTR: The interface cannot generate an interrupt on the requested level or with the requested status ID value."},
    {0xBFFF00A0, "VI_ERROR_INV_LINE: The value specified by the line parameter is invalid."},
    {0xBFFF00A1, "VI_ERROR_FILE_ACCESS: An error occurred while trying to open the specified file."},
    {0xBFFF00A2, "VI_ERROR_FILE_IO: An error occurred while performing I/O on the specified file."},
    {0xBFFF00A3, "VI_ERROR_NSUP_LINE: One of the specified lines is not supported by this VISA implementation."},
    {0xBFFF00A4, "VI_ERROR_NSUP_MECH: The specified mechanism is not supported by the given event type."},
    {0xBFFF00A5, "VI_ERROR_INTF_NUM_NCONFIG: The interface type is valid but the specified interface number is not configured."},
    {0xBFFF00A6, "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
};

// Positive VISA codes. Success codes and warnings share this one table and its single unmapped
// text.
constexpr Entry kVisaWarnings[] = {
    {0x3FFF0002, "VI_SUCCESS_EVENT_EN: Specified event is already enabled for at least one of the specified mechanisms."},
    {0x3FFF0003, "VI_SUCCESS_EVENT_DIS: Specified event is already disabled for at least one of the specified mechanisms."},
    {0x3FFF0004, "VI_SUCCESS_QUEUE_EMPTY: Operation completed successfully, but queue was already empty."},
    {0x3FFF0005, "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
    {0x3FFF0006, "VI_SUCCESS_MAX_CNT: The number of bytes transferred is equal to the requested input count."},
    {0x3FFF0077, "VI_WARN_CONFIG_NLOADED: The specified configuration either does not exist or could not be loaded."},
    {0x3FFF007D, "VI_SUCCESS_DEV_NPRESENT: Session opened successfully, but the device at the specified address is not responding."},
    {0x3FFF007E, "VI_SUCCESS_TRIG_MAPPED: The path from the source trigger line to the destination line is already mapped."},
    {0x3FFF0080, "VI_SUCCESS_QUEUE_NEMPTY: Wait terminated successfully on receipt of an event notification. There is still at least one more event occurrence available for this session."},
    {0x3FFF0082, "VI_WARN_NULL_OBJECT: The specified object reference is uninitialized."},
    {0x3FFF0084, "VI_WARN_NSUP_ATTR_STATE: Although the specified state of the attribute is valid, it is not supported by this implementation."},
    {0x3FFF0085, "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be interpreted."},
    {0x3FFF0088, "VI_WARN_NSUP_BUF: The specified I/O buffer type is not supported."},
    {0x3FFF0098, "VI_SUCCESS_NCHAIN: Event handled successfully. Do not invoke any other handlers on this session for this event."},
    {0x3FFF0099, "VI_SUCCESS_NESTED_SHARED: Operation completed successfully, and this session has nested shared locks."},
    {0x3FFF009A, "VI_SUCCESS_NESTED_EXCLUSIVE: Operation completed successfully, and this session has nested exclusive locks."},
    {0x3FFF009B, "VI_SUCCESS_SYNC: Operation completed successfully, but the operation was actually synchronous rather than asynchronous."},
};

// Fallback texts, one per table, returned by Lookup when a code is absent. kUnknownScheme serves
// codes whose upper 16 bits match neither family.
constexpr std::string_view kUnknownIviError = "Unknown IVI error. The error code is not mapped.";
constexpr std::string_view kUnknownIviWarning = "This IVI warning code is not mapped.";
constexpr std::string_view kUnknownVisaError = "Unknown VISA error. The error code is not mapped.";
constexpr std::string_view kUnknownVisaWarning = "This warning code is not mapped.";
constexpr std::string_view kUnknownScheme = "Unknown error, the error code is not mapped to VISA or IVI error scheme";
// Text for VD7300_ERROR_LOG_FILE_NOT_FOUND. The two literals are joined at compile time, with a
// line break between them and the trailing space of the second kept.
constexpr std::string_view kLogFileNotFound =
    "Node Check scan Log file for the desired VISA address is not found.\n"
    "Select [Start button]->[Programs]->[IVI]->[Vandrel7300]->[Scan Utility] to generate the Log file, then try again. ";
// Text for VD7300_ERROR_CHANNEL_NO_RESPONSE. Like the other driver texts, it has no code-name
// prefix, unlike the table texts.
constexpr std::string_view kChannelNoResponse = "One or more channel have no response";
// The driver's texts for this code name the resource and the one cause that
// held; without them, the code says all three in the same words.
constexpr std::string_view kStateNoRoom =
    "No room for the cached state: no space left on the file system of the state root, or the cached state of the "
    "resource is full, or shared by as many processes as it can be. vd7300_GetError says which.";

// Returns the text of `status` in `table`, or `unknown` when the code is absent. Taking the array
// by reference makes N the true entry count and lets std::begin and std::end work on it.
template <size_t N>
std::string_view Lookup(const Entry (&table)[N], ViStatus status, std::string_view unknown) {
  // Reinterpreting as unsigned makes the comparison with Entry::code bit for bit: a ViStatus of
  // 0xBFFA000C, negative as a signed value, searches as 0xBFFA000C.
  const uint32_t code = static_cast<uint32_t>(status);
  // Finds the first entry whose code is not below `code`. For example, 0xBFFA005A is absent and
  // lands on 0xBFFA005B.
  const auto found = std::lower_bound(std::begin(table), std::end(table), code,
                                      [](const Entry& e, uint32_t c) { return e.code < c; });
  // A hit needs a position inside the table and an exact code match. The 0xBFFA005A case fails the
  // match, and a code above the last entry lands on end; both get `unknown`.
  return found != std::end(table) && found->code == code ? found->text : unknown;
}

// The VISA family bits as they sit in an HRESULT that is already in VISA form. HResultToViStatus
// tests for them only after its two narrower checks.
constexpr uint32_t kVisaFacility = 0x0FFF0000u;

// Builds a status from a sign nibble, a family and a low part. The top four bits of `hr` are
// dropped, and `part` must fit in the low 16 bits or it would spill into the family bits.
ViStatus Form(HRESULT hr, uint32_t family, uint32_t part) {
  // Negative HRESULTs become errors (top nibble 0xB) and the rest become warnings (0x3), which
  // gives the 0xBFF… and 0x3FF… ranges the tables use.
  const uint32_t sign = hr < 0 ? 0xB0000000u : 0x30000000u;
  // Example: hr 0x80040005, VISA family, part 0x5 gives 0xB0000000 | 0x0FFF0000 | 0x5 =
  // 0xBFFF0005.
  return static_cast<ViStatus>(sign | family | part);
}

}  // namespace

// Maps an HRESULT to a ViStatus through four checks in order. The first check that matches wins,
// and the last takes everything left, so every nonzero HRESULT comes out in the VISA or IVI range.
ViStatus HResultToViStatus(HRESULT hr) {
  // Zero is answered here. Without this line it would fall to the last check and come out as
  // 0x3FFA0000.
  if (hr == 0) return VI_SUCCESS;
  // The masks below test unsigned bits, so no sign extension gets in the way.
  const uint32_t h = static_cast<uint32_t>(hr);
  // lowWord keeps 16 bits for the VISA family and the fallback. lowByte keeps 8 bits for the
  // second check, whose bits 8 to 15 are already fixed by its test.
  const uint32_t lowWord = h & 0xFFFFu;
  const uint32_t lowByte = h & 0xFFu;
  constexpr uint32_t kVisa = 0x0FFF0000u;  // 0xBFFF0000 / 0x3FFF0000 without the sign bits
  constexpr uint32_t kIvi = 0x0FFA0000u;   // 0xBFFA0000 / 0x3FFA0000 likewise
  // Bits 8 to 27 equal 0x00040000 only when bits 8 to 15 are zero, so this check takes low words
  // 0x0000 to 0x00FF. For example, 0x80040005 becomes 0xBFFF0005 and 0x00040005 becomes
  // 0x3FFF0005.
  if ((h & 0x0FFFFF00u) == 0x00040000u) return Form(hr, kVisa, lowWord);
  // Here bits 8 to 15 equal 0x70, so only the low byte survives. For example, 0x80047056, which
  // EnterSession returns for a missing slot, gives 0xBFFA0056, the IVI out-of-memory code.
  if ((h & 0x0FFFFF00u) == 0x00047000u) return Form(hr, kIvi, lowByte);
  // An HRESULT that already carries the VISA family passes through unchanged. For example,
  // 0xBFFF000E from GetDriverInterface maps back to VI_ERROR_INV_OBJECT.
  if ((h & 0x0FFF0000u) == kVisaFacility) return Form(hr, kVisa, lowWord);
  // Everything else lands in the IVI family with its low word. For example, 0x80004005 gives
  // 0xBFFA4005, which no table holds, so it reads as an unmapped IVI error. An HRESULT already in
  // IVI form, such as 0xBFFA000C, passes through unchanged.
  return Form(hr, kIvi, lowWord);
}

// Chooses the table by sign alone and never checks the family bits, so a VISA code given here
// finds no entry and gets the unmapped IVI text.
std::string_view IviErrorText(ViStatus status) {
  return status < 0 ? Lookup(kIviErrors, status, kUnknownIviError) : Lookup(kIviWarnings, status, kUnknownIviWarning);
}

// Uses the same sign split for VISA codes: negative statuses search the error table and all others
// the warning table, so 0 reads as an unmapped warning.
std::string_view VisaErrorText(ViStatus status) {
  return status < 0 ? Lookup(kVisaErrors, status, kUnknownVisaError)
                    : Lookup(kVisaWarnings, status, kUnknownVisaWarning);
}

// Returns the message for any status as a view of static text; success gives an empty view.
std::string_view ErrorMessageText(ViStatus status) {
  // The driver's own codes are tested first, so their texts win whichever family range those codes
  // sit in.
  if (status == VD7300_ERROR_LOG_FILE_NOT_FOUND) return kLogFileNotFound;
  if (status == VD7300_ERROR_CHANNEL_NO_RESPONSE) return kChannelNoResponse;
  if (status == VD7300_ERROR_STATE_NO_ROOM) return kStateNoRoom;
  // Returning before the switch keeps 0, whose upper half is 0, from reaching kUnknownScheme.
  if (status == VI_SUCCESS) return {};
  // The upper 16 bits name sign and family together. For example, 0xBFFA0010 gives 0xBFFA and the
  // IVI error table, and 0x3FFF0005 gives 0x3FFF and the VISA warning table.
  switch (static_cast<uint32_t>(status) >> 16) {
    case 0xBFFA:
    case 0x3FFA: return IviErrorText(status);
    case 0xBFFF:
    case 0x3FFF: return VisaErrorText(status);
    // Any other upper half gets the generic text. For example, an unconverted 0x80004005 has upper
    // half 0x8000 and ends here.
    default: return kUnknownScheme;
  }
}

// Copies `src` into a caller buffer of `size` bytes, cutting the text to fit and ending it with a
// terminating zero. The caller gets no sign that the text was cut.
void CopyToBuffer(ViChar* dst, std::string_view src, ViInt32 size) {
  // A null buffer, or a size below 1, leaves no room even for the terminator, so nothing is
  // written.
  if (dst == nullptr || size < 1) return;
  // One byte is kept for the terminator, so size 5 leaves room for 4 characters.
  const size_t room = static_cast<size_t>(size) - 1;
  // With size 5 and "Timeout", n is 4 and the buffer ends as "Time" plus the terminator.
  const size_t n = std::min(src.size(), room);
  // Skipped for empty text, where data() may be null; memcpy with a null pointer is undefined even
  // for zero bytes.
  if (n > 0) std::memcpy(dst, src.data(), n);
  // Written at index n, which is at most size - 1, so it stays inside the buffer.
  dst[n] = '\0';
}

// For C strings: a null pointer is treated as empty text, so the buffer receives only the
// terminator.
void CopyToBuffer(ViChar* dst, const char* src, ViInt32 size) {
  CopyToBuffer(dst, src != nullptr ? std::string_view(src) : std::string_view(), size);
}

}  // namespace vd7300
