/*
 * Names the IVI-COM status codes the driver returns and throws, each built from its 32-bit hex
 * value. Errors carry the severity bit and so are negative HRESULTs, which FAILED reports;
 * warnings lack it and count as success. The option, channel and file codes are the ones
 * ParseOptionString, CDriverConfig and CStateCache raise. ReportError turns any of them into an
 * error object, since only S_OK and S_FALSE skip it.
 */
#pragma once
// IVI-COM status codes (HRESULTs 0x80047000 + n errors, 0x00047000 + n
// warnings), as the IVI standards number them.
#include "com/types.h"

namespace ivicom {

namespace detail {
// A value such as 0x80047000 lies above the signed 32-bit range and wraps to a negative HRESULT in
// this constexpr conversion, so no error constant needs a cast of its own.
constexpr HRESULT Ivi(uint32_t value) { return static_cast<HRESULT>(value); }
}  // namespace detail

inline constexpr HRESULT E_IVI_CANNOT_RECOVER = detail::Ivi(0x80047000);
inline constexpr HRESULT E_IVI_INSTRUMENT_STATUS = detail::Ivi(0x80047001);
// Thrown by CStateCache with a text, which completes this code's message with the segment's file
// and the reason.
inline constexpr HRESULT E_IVI_CANNOT_OPEN_FILE = detail::Ivi(0x80047002);
inline constexpr HRESULT E_IVI_READING_FILE = detail::Ivi(0x80047003);
inline constexpr HRESULT E_IVI_WRITING_FILE = detail::Ivi(0x80047004);
inline constexpr HRESULT E_IVI_INVALID_PATHNAME = detail::Ivi(0x8004700B);
inline constexpr HRESULT E_IVI_INVALID_VALUE = detail::Ivi(0x80047010);
inline constexpr HRESULT E_IVI_METHOD_NOT_SUPPORTED = detail::Ivi(0x80047011);
inline constexpr HRESULT E_IVI_PROPERTY_NOT_SUPPORTED = detail::Ivi(0x80047012);
inline constexpr HRESULT E_IVI_VALUE_NOT_SUPPORTED = detail::Ivi(0x80047013);
inline constexpr HRESULT E_IVI_NOT_INITIALIZED = detail::Ivi(0x8004701D);
// ResolveChannelName throws it with the client's channel name as the argument that fills the
// message's "%s".
inline constexpr HRESULT E_IVI_UNKNOWN_CHANNEL_NAME = detail::Ivi(0x80047020);
inline constexpr HRESULT E_IVI_TOO_MANY_OPEN_FILES = detail::Ivi(0x80047023);
inline constexpr HRESULT E_IVI_CHANNEL_NAME_REQUIRED = detail::Ivi(0x80047044);
// These four option errors come from ParseOptionString, and ReadConfigStore rethrows them as a
// CViException.
inline constexpr HRESULT E_IVI_MISSING_OPTION_NAME = detail::Ivi(0x80047049);
inline constexpr HRESULT E_IVI_MISSING_OPTION_VALUE = detail::Ivi(0x8004704A);
inline constexpr HRESULT E_IVI_BAD_OPTION_NAME = detail::Ivi(0x8004704B);
inline constexpr HRESULT E_IVI_BAD_OPTION_VALUE = detail::Ivi(0x8004704C);
inline constexpr HRESULT E_IVI_OUT_OF_MEMORY = detail::Ivi(0x80047056);
inline constexpr HRESULT E_IVI_OPERATION_PENDING = detail::Ivi(0x80047057);
inline constexpr HRESULT E_IVI_NULL_POINTER = detail::Ivi(0x80047058);
inline constexpr HRESULT E_IVI_UNEXPECTED_RESPONSE = detail::Ivi(0x80047059);
inline constexpr HRESULT E_IVI_FILE_NOT_FOUND = detail::Ivi(0x8004705B);
inline constexpr HRESULT E_IVI_INVALID_FILE_FORMAT = detail::Ivi(0x8004705C);
inline constexpr HRESULT E_IVI_STATUS_NOT_AVAILABLE = detail::Ivi(0x8004705D);
inline constexpr HRESULT E_IVI_ID_QUERY_FAILED = detail::Ivi(0x8004705E);
inline constexpr HRESULT E_IVI_RESET_FAILED = detail::Ivi(0x8004705F);
inline constexpr HRESULT E_IVI_RESOURCE_UNKNOWN = detail::Ivi(0x80047060);
inline constexpr HRESULT E_IVI_ALREADY_INITIALIZED = detail::Ivi(0x80047061);
inline constexpr HRESULT E_IVI_CANNOT_CHANGE_SIMULATION_STATE = detail::Ivi(0x80047062);
inline constexpr HRESULT E_IVI_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR = detail::Ivi(0x80047063);
inline constexpr HRESULT E_IVI_INVALID_RANGE_IN_SELECTOR = detail::Ivi(0x80047064);
inline constexpr HRESULT E_IVI_UNKNOWN_NAME_IN_SELECTOR = detail::Ivi(0x80047065);
inline constexpr HRESULT E_IVI_BADLY_FORMED_SELECTOR = detail::Ivi(0x80047066);
inline constexpr HRESULT E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER = detail::Ivi(0x80047067);

// Warnings.
inline constexpr HRESULT S_IVI_NSUP_ID_QUERY = detail::Ivi(0x00047065);
// A warning still makes ReportError set the thread's error object, because only S_OK and S_FALSE
// bypass it.
inline constexpr HRESULT S_IVI_NSUP_RESET = detail::Ivi(0x00047066);
// It shares its low 16 bits, 0x7067, with E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER; only the severity bit
// tells the two apart.
inline constexpr HRESULT S_IVI_NSUP_SELF_TEST = detail::Ivi(0x00047067);
inline constexpr HRESULT S_IVI_NSUP_ERROR_QUERY = detail::Ivi(0x00047068);
inline constexpr HRESULT S_IVI_NSUP_REV_QUERY = detail::Ivi(0x00047069);

}  // namespace ivicom
