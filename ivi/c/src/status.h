#pragma once
// The C surface's status codes: the translation of the driver's HRESULTs, the
// message tables behind vd7300_error_message, and the bounded text copy into
// caller buffers.
#include <cstdint>
#include <string_view>

#include "com/types.h"
#include "vd7300/vd7300.h"

namespace vd7300 {

// IVI-C status of an HRESULT: facility ITF codes 0x00-0xFF and VISA statuses
// passed on unchanged take the VISA form with their low word; facility ITF
// codes 0x7000-0x70FF the IVI form with their low byte; anything else the IVI
// form with its low word. Negative in, negative out.
ViStatus HResultToViStatus(HRESULT hr);

// The table texts of a status (negative: error table, positive: warning table).
std::string_view IviErrorText(ViStatus status);
std::string_view VisaErrorText(ViStatus status);
// The whole rule of vd7300_error_message: the driver-specific texts (the scan
// log file, silent channels, no room for the cached state), the empty text
// for 0, then the table chosen by the code's upper 16 bits.
std::string_view ErrorMessageText(ViStatus status);

// Copies `src` (null: the empty text) into `dst` of `size` bytes: whole when
// it fits with its NUL, else its first size - 1 bytes and a NUL. Nothing is
// written when dst is null or size is below 1.
void CopyToBuffer(ViChar* dst, const char* src, ViInt32 size);
void CopyToBuffer(ViChar* dst, std::string_view src, ViInt32 size);

// The size of the fixed text buffers of the C surface.
inline constexpr ViInt32 kTextBufferSize = 256;

}  // namespace vd7300
