#pragma once
// Basic COM types: HRESULT and its standard values, DISPIDs, VARIANT_BOOL and GUIDs.
// They live in the global namespace, like the platform they replace, so that
// server code reads naturally.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "com/export.h"

using HRESULT = int32_t;
using DISPID = int32_t;

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define MAKE_HRESULT(sev, fac, code) \
  static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | static_cast<uint32_t>(code))
#define HRESULT_CODE(hr) (static_cast<uint32_t>(hr) & 0xFFFFu)
#define HRESULT_FACILITY(hr) ((static_cast<uint32_t>(hr) >> 16) & 0x1FFFu)

inline constexpr uint32_t FACILITY_NULL = 0;
inline constexpr uint32_t FACILITY_DISPATCH = 2;
inline constexpr uint32_t FACILITY_ITF = 4;
inline constexpr uint32_t FACILITY_WIN32 = 7;
inline constexpr uint32_t FACILITY_CONTROL = 10;

namespace com::detail {
constexpr HRESULT Hr(uint32_t value) { return static_cast<HRESULT>(value); }
}  // namespace com::detail

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = com::detail::Hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = com::detail::Hr(0x80004002);
inline constexpr HRESULT E_POINTER = com::detail::Hr(0x80004003);
inline constexpr HRESULT E_ABORT = com::detail::Hr(0x80004004);
inline constexpr HRESULT E_FAIL = com::detail::Hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = com::detail::Hr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = com::detail::Hr(0x80070005);
inline constexpr HRESULT E_HANDLE = com::detail::Hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = com::detail::Hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = com::detail::Hr(0x80070057);

inline constexpr HRESULT RPC_E_CHANGED_MODE = com::detail::Hr(0x80010106);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = com::detail::Hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = com::detail::Hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = com::detail::Hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = com::detail::Hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = com::detail::Hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = com::detail::Hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = com::detail::Hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = com::detail::Hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = com::detail::Hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = com::detail::Hr(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = com::detail::Hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = com::detail::Hr(0x8002000F);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = com::detail::Hr(0x80028CA0);
inline constexpr HRESULT TYPE_E_OUTOFBOUNDS = com::detail::Hr(0x80028CA1);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = com::detail::Hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = com::detail::Hr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = com::detail::Hr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = com::detail::Hr(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = com::detail::Hr(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = com::detail::Hr(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = com::detail::Hr(0x80040201);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = com::detail::Hr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = com::detail::Hr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = com::detail::Hr(0x80040202);
inline constexpr HRESULT CO_E_NOTINITIALIZED = com::detail::Hr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = com::detail::Hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = com::detail::Hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = com::detail::Hr(0x800401F9);

// Dispatch identifiers with a fixed meaning.
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

// The automation boolean: -1 true, 0 false. A type of its own, so that the
// dispatch layer can tell it from a 16-bit integer.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

constexpr VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A 128-bit globally unique identifier. A literal type: interface and class
// identifiers are compile-time constants made from their "{...}" text.
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  // At run time as two 64-bit words: QueryInterface compares the requested
  // identifier with every interface an object lists, and a field-by-field
  // compare walks Data4 byte by byte whenever the first fields agree.
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (std::is_constant_evaluated()) {
      if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
      for (size_t i = 0; i < sizeof a.Data4; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
      return true;
    }
    uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
  }
  friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16 && std::is_trivially_copyable_v<GUID>);
using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

namespace com {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; the braces may be left out.
constexpr std::optional<GUID> TryParseGuid(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16] = {};
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int high = HexDigit(text[pos]);
    const int low = HexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
    pos += 2;
  }
  GUID g;
  g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}
}  // namespace detail

// Compile-time GUID from its text; malformed text fails the build when used in
// a constant expression (and throws std::invalid_argument at run time).
constexpr GUID GuidFromText(std::string_view text) {
  const auto g = detail::TryParseGuid(text);
  if (!g) throw std::invalid_argument("malformed GUID text");
  return *g;
}

// Run-time parse of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional,
// hex digits of either case); nullopt when the text is not a GUID.
COM_API std::optional<GUID> ParseGuid(std::string_view text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
COM_API std::string FormatGuid(const GUID& guid);

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t h = (uint64_t{g.Data1} << 32) ^ (uint64_t{g.Data2} << 16) ^ g.Data3;
    for (uint8_t b : g.Data4) h = h * 1099511628211ull ^ b;
    return static_cast<size_t>(h);
  }
};

}  // namespace com

template <>
struct std::hash<GUID> : com::GuidHash {};
