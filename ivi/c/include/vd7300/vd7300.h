/* vd7300: the IVI-C instrument driver of the RMC7300 power-supply controller
 * (a C wrapper around the Vandrel7300 IVI-COM driver).
 *
 * Every function takes the session handle first and returns a status code:
 * 0 success, negative an error, positive a warning. Errors of the driver keep
 * their description in the session (vd7300_GetError); vd7300_error_message
 * turns any code into its text. Texts are 8-bit and NUL-terminated (UTF-8 on
 * this platform); a text copied into a caller's buffer is cut to the buffer's
 * size minus one and always ends with a NUL. Buffers without a size argument
 * hold 256 bytes.
 *
 * Channels are named "N<node>!C<channel>" (N1!C1 ... N36!C4) or by a virtual
 * name of the IVI configuration store.
 *
 * Link with `pkg-config --libs vd7300`. */
#ifndef VD7300_VD7300_H
#define VD7300_VD7300_H

#include "visa/visa.h"

#define VD7300_API __attribute__((visibility("default")))

typedef double ViReal64;

/* ------------------------------------------------------------ status codes */

#define IVI_STATUS_CODE_BASE ((ViStatus)0x3FFA0000)
#define IVI_WARN_BASE ((ViStatus)0x3FFA0000)
#define IVI_ERROR_BASE ((ViStatus)0xBFFA0000)
#define IVI_CLASS_ERROR_BASE ((ViStatus)0xBFFA2000)
#define IVI_SPECIFIC_ERROR_BASE ((ViStatus)0xBFFA4000)

#define IVI_ERROR_CANNOT_RECOVER ((ViStatus)0xBFFA0000)
#define IVI_ERROR_INSTRUMENT_STATUS ((ViStatus)0xBFFA0001)
#define IVI_ERROR_CANNOT_OPEN_FILE ((ViStatus)0xBFFA0002)
#define IVI_ERROR_READING_FILE ((ViStatus)0xBFFA0003)
#define IVI_ERROR_WRITING_FILE ((ViStatus)0xBFFA0004)
#define IVI_ERROR_INVALID_PATHNAME ((ViStatus)0xBFFA000B)
#define IVI_ERROR_INVALID_ATTRIBUTE ((ViStatus)0xBFFA000C)
#define IVI_ERROR_IVI_ATTR_NOT_WRITABLE ((ViStatus)0xBFFA000D)
#define IVI_ERROR_IVI_ATTR_NOT_READABLE ((ViStatus)0xBFFA000E)
#define IVI_ERROR_INVALID_PARAMETER ((ViStatus)0xBFFA000F)
#define IVI_ERROR_INVALID_VALUE ((ViStatus)0xBFFA0010)
#define IVI_ERROR_FUNCTION_NOT_SUPPORTED ((ViStatus)0xBFFA0011)
#define IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED ((ViStatus)0xBFFA0012)
#define IVI_ERROR_VALUE_NOT_SUPPORTED ((ViStatus)0xBFFA0013)
#define IVI_ERROR_NOT_INITIALIZED ((ViStatus)0xBFFA001D)
#define IVI_ERROR_UNKNOWN_CHANNEL_NAME ((ViStatus)0xBFFA0020)
#define IVI_ERROR_SYS_RSRC_ALLOC ((ViStatus)0xBFFA0021)
#define IVI_ERROR_TOO_MANY_OPEN_FILES ((ViStatus)0xBFFA0023)
#define IVI_ERROR_CHANNEL_NAME_REQUIRED ((ViStatus)0xBFFA0044)
#define IVI_ERROR_MISSING_OPTION_NAME ((ViStatus)0xBFFA0049)
#define IVI_ERROR_MISSING_OPTION_VALUE ((ViStatus)0xBFFA004A)
#define IVI_ERROR_BAD_OPTION_NAME ((ViStatus)0xBFFA004B)
#define IVI_ERROR_BAD_OPTION_VALUE ((ViStatus)0xBFFA004C)
#define IVI_ERROR_OUT_OF_MEMORY ((ViStatus)0xBFFA0056)
#define IVI_ERROR_OPERATION_PENDING ((ViStatus)0xBFFA0057)
#define IVI_ERROR_NULL_POINTER ((ViStatus)0xBFFA0058)
#define IVI_ERROR_UNEXPECTED_RESPONSE ((ViStatus)0xBFFA0059)
#define IVI_ERROR_FILE_NOT_FOUND ((ViStatus)0xBFFA005B)
#define IVI_ERROR_INVALID_FILE_FORMAT ((ViStatus)0xBFFA005C)
#define IVI_ERROR_STATUS_NOT_AVAILABLE ((ViStatus)0xBFFA005D)
#define IVI_ERROR_ID_QUERY_FAILED ((ViStatus)0xBFFA005E)
#define IVI_ERROR_RESET_FAILED ((ViStatus)0xBFFA005F)
#define IVI_ERROR_RESOURCE_UNKNOWN ((ViStatus)0xBFFA0060)
#define IVI_ERROR_ALREADY_INITIALIZED ((ViStatus)0xBFFA0061)
#define IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE ((ViStatus)0xBFFA0062)
#define IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR ((ViStatus)0xBFFA0063)
#define IVI_ERROR_INVALID_RANGE_IN_SELECTOR ((ViStatus)0xBFFA0064)
#define IVI_ERROR_UNKNOWN_NAME_IN_SELECTOR ((ViStatus)0xBFFA0065)
#define IVI_ERROR_BADLY_FORMED_SELECTOR ((ViStatus)0xBFFA0066)
#define IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER ((ViStatus)0xBFFA0067)
#define IVI_ERROR_INVALID_SESSION_HANDLE ((ViStatus)0xBFFA1190)

#define IVI_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFA0065)
#define IVI_WARN_NSUP_RESET ((ViStatus)0x3FFA0066)
#define IVI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFA0067)
#define IVI_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFA0068)
#define IVI_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFA0069)

/* Driver-specific errors. A call that finds an object missing on its way to
 * the driver gives VD7300_ERROR_NULL_OBJECT (E_POINTER mapped). */
#define VD7300_ERROR_LOG_FILE_NOT_FOUND ((ViStatus)0xBFFA4001)
#define VD7300_ERROR_CHANNEL_NO_RESPONSE ((ViStatus)0xBFFA4002)
#define VD7300_ERROR_NULL_OBJECT ((ViStatus)0xBFFA4003)
/* No room for the driver's cached state: the state root's file system is
   full, or the resource's cache segment is (every value, or every process it
   takes); vd7300_error_message names all three, vd7300_GetError the one that
   held, with the resource. */
#define VD7300_ERROR_STATE_NO_ROOM ((ViStatus)0xBFFA4010)

/* ------------------------------------------------------------ attributes */

/* Inherent attributes (channelName ignored). */
#define VD7300_ATTR_RANGE_CHECK 1050002                 /* ViBoolean */
#define VD7300_ATTR_QUERY_INSTRUMENT_STATUS 1050003     /* ViBoolean */
#define VD7300_ATTR_CACHE 1050004                       /* ViBoolean */
#define VD7300_ATTR_SIMULATE 1050005                    /* ViBoolean */
#define VD7300_ATTR_RECORD_COERCIONS 1050006            /* ViBoolean */
#define VD7300_ATTR_DRIVER_SETUP 1050007                /* ViString, read only */
#define VD7300_ATTR_INTERCHANGE_CHECK 1050021           /* ViBoolean */
#define VD7300_ATTR_CHANNEL_COUNT 1050203               /* ViInt32, read only */
#define VD7300_ATTR_SPECIFIC_DRIVER_PREFIX 1050302      /* ViString, read only: "vd7300" */
#define VD7300_ATTR_IO_RESOURCE_DESCRIPTOR 1050304      /* ViString, read only */
#define VD7300_ATTR_LOGICAL_NAME 1050305                /* ViString, read only */
#define VD7300_ATTR_SUPPORTED_INSTRUMENT_MODELS 1050327 /* ViString, read only */
#define VD7300_ATTR_GROUP_CAPABILITIES 1050401          /* ViString, read only */
#define VD7300_ATTR_INSTRUMENT_FIRMWARE_REVISION 1050510 /* ViString, read only */
#define VD7300_ATTR_INSTRUMENT_MANUFACTURER 1050511     /* ViString, read only */
#define VD7300_ATTR_INSTRUMENT_MODEL 1050512            /* ViString, read only */
#define VD7300_ATTR_SPECIFIC_DRIVER_VENDOR 1050513      /* ViString, read only */
#define VD7300_ATTR_SPECIFIC_DRIVER_DESCRIPTION 1050514 /* ViString, read only */
#define VD7300_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION 1050515 /* ViInt32, read only: 2 */
#define VD7300_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION 1050516 /* ViInt32, read only: 0 */
#define VD7300_ATTR_SPECIFIC_DRIVER_REVISION 1050551    /* ViString, read only */

/* IviDCPwr class attributes (per channel). */
#define VD7300_ATTR_VOLTAGE_LEVEL 1250001               /* ViReal64 */
#define VD7300_ATTR_OVP_ENABLED 1250002                 /* ViBoolean */
#define VD7300_ATTR_OVP_LIMIT 1250003                   /* ViReal64 */
#define VD7300_ATTR_CURRENT_LIMIT_BEHAVIOR 1250004      /* ViInt32 */
#define VD7300_ATTR_CURRENT_LIMIT 1250005               /* ViReal64 */
#define VD7300_ATTR_OUTPUT_ENABLED 1250006              /* ViBoolean */
#define VD7300_ATTR_TRIGGER_SOURCE 1250101              /* ViInt32 */
#define VD7300_ATTR_TRIGGERED_CURRENT_LIMIT 1250102     /* ViReal64 */
#define VD7300_ATTR_TRIGGERED_VOLTAGE_LEVEL 1250103     /* ViReal64 */

/* Driver-specific attributes (per channel). */
#define VD7300_ATTR_POWER_LIMIT 1150001                 /* ViReal64 */
#define VD7300_ATTR_OCP_LIMIT 1150002                   /* ViReal64 */
#define VD7300_ATTR_DIGITAL_PORT 1150102                /* ViInt32, 0 to 255 (set: low 8 bits) */

/* The Boolean attribute functions accept this identifier and do nothing. */
#define VD7300_ATTR_NONE ((ViAttr)-1)

/* ------------------------------------------------------------ values */

#define VD7300_VAL_CURRENT_REGULATE 0
#define VD7300_VAL_CURRENT_TRIP 1
#define VD7300_VAL_MEASURE_CURRENT 0
#define VD7300_VAL_MEASURE_VOLTAGE 1
#define VD7300_VAL_OUTPUT_CONSTANT_VOLTAGE 0
#define VD7300_VAL_OUTPUT_CONSTANT_CURRENT 1
#define VD7300_VAL_OUTPUT_OVER_VOLTAGE 2
#define VD7300_VAL_OUTPUT_OVER_CURRENT 3
#define VD7300_VAL_OUTPUT_UNREGULATED 4
#define VD7300_VAL_OUTPUT_CONSTANT_POWER 1001

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ sessions */

VD7300_API ViStatus vd7300_init(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice,
                                ViSession* instrumentHandle);
/* optionString: "Simulate=true, Cache=false, DriverSetup=HashCode:FF" and the like. */
VD7300_API ViStatus vd7300_InitWithOptions(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice,
                                           ViString optionString, ViSession* instrumentHandle);
VD7300_API ViStatus vd7300_close(ViSession instrumentHandle);

/* The session lock brackets a sequence of calls that must not interleave with
 * other threads of this process. With callerHasLock the lock is taken or
 * given back only once however often it is called. A second lock by the
 * thread that holds it, without callerHasLock, gives VI_ERROR_RSRC_LOCKED at
 * once instead of waiting for itself. A waiter whose session is closed
 * meanwhile gets VI_ERROR_INV_OBJECT. */
VD7300_API ViStatus vd7300_LockSession(ViSession instrumentHandle, ViBoolean* callerHasLock);
VD7300_API ViStatus vd7300_UnlockSession(ViSession instrumentHandle, ViBoolean* callerHasLock);

/* The last error of the session (session VI_NULL: of a failed init on this thread). */
VD7300_API ViStatus vd7300_GetError(ViSession instrumentHandle, ViStatus* code, ViInt32 bufferSize,
                                    ViChar description[]);
VD7300_API ViStatus vd7300_ClearError(ViSession instrumentHandle);
VD7300_API ViStatus vd7300_error_message(ViSession instrumentHandle, ViStatus errorCode, ViChar errorMessage[256]);

/* ------------------------------------------------------------ utility */

VD7300_API ViStatus vd7300_reset(ViSession instrumentHandle);
VD7300_API ViStatus vd7300_ResetWithDefaults(ViSession instrumentHandle);
VD7300_API ViStatus vd7300_Disable(ViSession instrumentHandle);
VD7300_API ViStatus vd7300_InvalidateAllAttributes(ViSession instrumentHandle);
/* Returns IVI_WARN_NSUP_SELF_TEST when the instrument has no self test. */
VD7300_API ViStatus vd7300_self_test(ViSession instrumentHandle, ViInt16* selfTestResult, ViChar selfTestMessage[256]);
VD7300_API ViStatus vd7300_error_query(ViSession instrumentHandle, ViInt32* errorCode, ViChar errorMessage[256]);
VD7300_API ViStatus vd7300_revision_query(ViSession instrumentHandle, ViChar instrumentDriverRevision[256],
                                          ViChar firmwareRevision[256]);
/* index 1..channel count. With bufferSize 0 and a null channelString the
 * result is the length of the name (without its NUL) instead of a status. */
VD7300_API ViStatus vd7300_GetChannelName(ViSession instrumentHandle, ViInt32 index, ViInt32 bufferSize,
                                          ViChar channelString[]);
/* Raw text to and from the instrument through the driver's VISA session; the
 * text goes out as it stands (no terminator is added). */
VD7300_API ViStatus vd7300_WriteInstrData(ViSession instrumentHandle, ViConstString writeBuffer);
/* readBuffer must hold number_ofBytesToRead + 1 bytes. A reply longer than
 * number_ofBytesToRead is IVI_ERROR_UNEXPECTED_RESPONSE; its rest is read and
 * dropped, so that it never answers a later read. A read that fails (a time-
 * out) leaves the session out of step: the next write, raw or of any other
 * function, gets it back in step first, so a late reply answers nothing. */
VD7300_API ViStatus vd7300_ReadInstrData(ViSession instrumentHandle, ViInt32 number_ofBytesToRead,
                                         ViChar readBuffer[], ViInt32* numBytesRead);

/* ------------------------------------------------------------ channels */

VD7300_API ViStatus vd7300_ConfigureOutputEnabled(ViSession instrumentHandle, ViConstString channelName,
                                                  ViBoolean enabled);
VD7300_API ViStatus vd7300_ConfigureVoltageLevel(ViSession instrumentHandle, ViConstString channelName,
                                                 ViReal64 voltageLevel);
VD7300_API ViStatus vd7300_ConfigureCurrentLimit(ViSession instrumentHandle, ViConstString channelName,
                                                 ViInt32 behavior, ViReal64 currentLimit);
VD7300_API ViStatus vd7300_ResetOutputProtection(ViSession instrumentHandle, ViConstString channelName);
VD7300_API ViStatus vd7300_QueryOutputState(ViSession instrumentHandle, ViConstString channelName,
                                            ViInt32 outputState, ViBoolean* inState);
VD7300_API ViStatus vd7300_Measure(ViSession instrumentHandle, ViConstString channelName, ViInt32 measurementType,
                                   ViReal64* measurement);
VD7300_API ViStatus vd7300_ConfigurePowerLimit(ViSession instrumentHandle, ViConstString channelName,
                                               ViReal64 powerLimit);
VD7300_API ViStatus vd7300_ConfigureOVPLimit(ViSession instrumentHandle, ViConstString channelName,
                                             ViReal64 OVPLimit);
VD7300_API ViStatus vd7300_ConfigureOCPLimit(ViSession instrumentHandle, ViConstString channelName,
                                             ViReal64 OCPLimit);
VD7300_API ViStatus vd7300_OutputDigitalPort(ViSession instrumentHandle, ViConstString channelName,
                                             ViInt32 portOutput);
VD7300_API ViStatus vd7300_InputDigitalPort(ViSession instrumentHandle, ViConstString channelName,
                                            ViInt32* portInput);
VD7300_API ViStatus vd7300_QueryOPType(ViSession instrumentHandle, ViConstString channelName, ViInt32* OPType);
VD7300_API ViStatus vd7300_QueryTrackName(ViSession instrumentHandle, ViConstString channelName, ViInt32 bufferSize,
                                          ViChar channelString[]);
VD7300_API ViStatus vd7300_QueryVoltageLevelMinMax(ViSession instrumentHandle, ViConstString channelName,
                                                   ViReal64* minValue, ViReal64* maxValue);
VD7300_API ViStatus vd7300_QueryCurrentLimitMinMax(ViSession instrumentHandle, ViConstString channelName,
                                                   ViReal64* minValue, ViReal64* maxValue);
VD7300_API ViStatus vd7300_QueryPowerLimitMinMax(ViSession instrumentHandle, ViConstString channelName,
                                                 ViReal64* minValue, ViReal64* maxValue);

/* ------------------------------------------------------------ attributes */

VD7300_API ViStatus vd7300_GetAttributeViInt32(ViSession instrumentHandle, ViConstString channelName,
                                               ViAttr attributeID, ViInt32* attributeValue);
VD7300_API ViStatus vd7300_SetAttributeViInt32(ViSession instrumentHandle, ViConstString channelName,
                                               ViAttr attributeID, ViInt32 attributeValue);
VD7300_API ViStatus vd7300_GetAttributeViReal64(ViSession instrumentHandle, ViConstString channelName,
                                                ViAttr attributeID, ViReal64* attributeValue);
VD7300_API ViStatus vd7300_SetAttributeViReal64(ViSession instrumentHandle, ViConstString channelName,
                                                ViAttr attributeID, ViReal64 attributeValue);
VD7300_API ViStatus vd7300_GetAttributeViBoolean(ViSession instrumentHandle, ViConstString channelName,
                                                 ViAttr attributeID, ViBoolean* attributeValue);
VD7300_API ViStatus vd7300_SetAttributeViBoolean(ViSession instrumentHandle, ViConstString channelName,
                                                 ViAttr attributeID, ViBoolean attributeValue);
VD7300_API ViStatus vd7300_GetAttributeViString(ViSession instrumentHandle, ViConstString channelName,
                                                ViAttr attributeID, ViInt32 bufferSize, ViChar attributeValue[]);
VD7300_API ViStatus vd7300_SetAttributeViString(ViSession instrumentHandle, ViConstString channelName,
                                                ViAttr attributeID, ViConstString attributeValue);
VD7300_API ViStatus vd7300_GetAttributeViSession(ViSession instrumentHandle, ViConstString channelName,
                                                 ViAttr attributeID, ViSession* attributeValue);
VD7300_API ViStatus vd7300_SetAttributeViSession(ViSession instrumentHandle, ViConstString channelName,
                                                 ViAttr attributeID, ViSession attributeValue);

#ifdef __cplusplus
}
#endif

#endif /* VD7300_VD7300_H */
