#pragma once
// The control's saved stream, as form files of its hosts keep it: the 32-bit
// stream version 0x0700, the extent (_cx, _cy, 32 bits each), then Branch,
// Vendor and AppName, each as a variant (16-bit type, then the data: 32 bits
// for an integer, a 32-bit byte count and UTF-16 text with its terminator for
// a string, the count 0 for an empty one). Little-endian throughout.
#include <cstdint>
#include <string>

#include "com/control.h"
#include "com/persist.h"
#include "com/variant.h"

namespace cellarix {

inline constexpr uint32_t kStreamVersion = 0x0700;

struct SavedProperties {
  SIZEL extent;
  com::Variant branch;   // as stored; the control converts it
  com::Variant vendor;
  com::Variant appName;
};

HRESULT WriteProperties(IStream* stream, const SavedProperties& properties);
// E_FAIL for a stream of a later version; STG_E_READFAULT when the stream ends
// early or holds a value it cannot be (a type other than integer or string, an
// odd or oversized text length).
HRESULT ReadProperties(IStream* stream, SavedProperties* properties);
// The bytes WriteProperties writes.
uint64_t StreamSize(const SavedProperties& properties);

// UTF-8 and UTF-16 text; a byte or unit sequence that is no character becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);

}  // namespace cellarix
