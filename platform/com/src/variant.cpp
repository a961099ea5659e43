/*
 * Holds a tagged value in separate fields: integers, reals, BOOL, text, error codes and object
 * pointers. The value keeps its own references to the objects it holds, and it converts between
 * types by OLE-like rules. Copies add references, moves hand them over and leave the source EMPTY,
 * and assignment releases the old objects only after the new state is in place. ChangeType calls
 * Convert, which copies when the type already matches, casts between the two object kinds, or asks
 * an object for its default member. Otherwise Convert builds a Number with NumberOf and passes it
 * to ToInteger, ToReal, ToBool or ToText, which check and build the result. DescribeVariant gives
 * a readable form that includes the type.
 */
#include "com/variant.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "com/dispatch.h"
#include "os/ascii_case.h"
#include "os/c_locale_number.h"

namespace com {
namespace {

// Only the listed types count as integers, and VT_I8 is the widest of them.
bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8:
      return true;
    default:
      return false;
  }
}

bool IsRealType(VARTYPE vt) { return vt == VT_R4 || vt == VT_R8; }

struct Range {
  int64_t min;
  int64_t max;
};

// VT_I8, and any type not listed, gets the full 64-bit range. For those types only the int64
// conversion in ToInteger can overflow.
Range RangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {INT8_MIN, INT8_MAX};
    case VT_UI1: return {0, UINT8_MAX};
    case VT_I2: return {INT16_MIN, INT16_MAX};
    case VT_UI2: return {0, UINT16_MAX};
    case VT_I4: return {INT32_MIN, INT32_MAX};
    case VT_UI4: return {0, UINT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
  }
}

// A number read from text or taken from a value: an exact integer or a real.
struct Number {
  // isInteger says which of integer and real holds the value. The two flags below are set only by
  // ParseNumber.
  bool isInteger = true;
  int64_t integer = 0;
  double real = 0;
  bool tooLarge = false;     // text beyond the range of a double
  bool beyondInt64 = false;  // whole-number text beyond the range of 64 bits
};

// The same six characters that isspace accepts in the C locale, tested without consulting any
// locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal number in the C locale: optional sign, digits with an optional
// decimal point, optional exponent. No hex, no inf/nan.
std::optional<Number> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  // Every character must be a digit, a point, an exponent letter or a sign. So "0x10", "inf" and
  // "1,5" fail here, before any parse.
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return std::nullopt;
  }
  std::string_view body = text;
  // from_chars takes a leading minus but not a plus, so one plus is removed. "+-1" and "++1" are
  // refused.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  }
  const char* first = body.data();
  const char* last = body.data() + body.size();
  Number n;
  // The whole-number parse goes first, so "42" stays an exact integer. "2.5" stops at the point
  // and moves on to the real parse.
  auto [intEnd, intErr] = std::from_chars(first, last, n.integer);
  if (intErr == std::errc() && intEnd == last) return n;
  // A whole number beyond 64 bits is an overflow for every integer target,
  // even where its nearest double lies within range.
  n.beyondInt64 = intErr == std::errc::result_out_of_range && intEnd == last;
  auto [realEnd, realErr] = std::from_chars(first, last, n.real, std::chars_format::general);
  // Text that does not read completely as a real, such as "1e" or "1-2", is not a number.
  if (realEnd != last) return std::nullopt;
  if (realErr == std::errc::result_out_of_range) {
    // Beyond a double (or below its smallest value): an overflow for every
    // target when large, zero when tiny.
    n.tooLarge = os::DecimalOverflowsDouble(body);
    // The sign comes from the first character, so "-1e400" gives -HUGE_VAL. When
    // DecimalOverflowsDouble reports no overflow, the value becomes 0.
    n.real = !n.tooLarge ? 0.0 : (body.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  } else if (realErr != std::errc()) {
    return std::nullopt;
  }
  n.isInteger = false;
  return n;
}

// Uses the general form with at most the given significant digits and an upper-case exponent. With
// 15 digits, 2.5 gives "2.5" and 1e20 gives "1E+20".
std::string FormatReal(double value, int significantDigits) {
  char buffer[64];
  auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
  if (err != std::errc()) return "0";
  std::string text(buffer, end);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

// How many default members a chain of objects may pass through before the conversion gives up.
constexpr int kMaxDefaultMemberDepth = 4;

}  // namespace

Variant::Variant(int8_t v) : vt_(VT_I1), int_(v) {}
Variant::Variant(uint8_t v) : vt_(VT_UI1), int_(v) {}
Variant::Variant(int16_t v) : vt_(VT_I2), int_(v) {}
Variant::Variant(uint16_t v) : vt_(VT_UI2), int_(v) {}
Variant::Variant(int32_t v) : vt_(VT_I4), int_(v) {}
Variant::Variant(uint32_t v) : vt_(VT_UI4), int_(v) {}
Variant::Variant(int64_t v) : vt_(VT_I8), int_(v) {}
Variant::Variant(float v) : vt_(VT_R4), real_(v) {}
Variant::Variant(double v) : vt_(VT_R8), real_(v) {}
// Any non-false input is stored as -1, so two true BOOL values always compare equal through int_.
Variant::Variant(VARIANT_BOOL v) : vt_(VT_BOOL), int_(v != VARIANT_FALSE ? -1 : 0) {}
Variant::Variant(const char* text) : vt_(VT_BSTR), text_(text != nullptr ? text : "") {}
Variant::Variant(std::string text) : vt_(VT_BSTR), text_(std::move(text)) {}
Variant::Variant(std::string_view text) : vt_(VT_BSTR), text_(text) {}
// These constructors take a new reference. AttachDispatch and AttachUnknown instead adopt an
// existing one without AddRef.
Variant::Variant(IDispatch* object) : vt_(VT_DISPATCH), dispatch_(object) { AddRefObject(); }
Variant::Variant(IUnknown* object) : vt_(VT_UNKNOWN), unknown_(object) { AddRefObject(); }

Variant::Variant(const Variant& other)
    : vt_(other.vt_),
      int_(other.int_),
      real_(other.real_),
      text_(other.text_),
      dispatch_(other.dispatch_),
      unknown_(other.unknown_) {
  // Both pointer fields are copied, and each non-null one gets its own reference.
  AddRefObject();
}

Variant::Variant(Variant&& other) noexcept
    : vt_(std::exchange(other.vt_, VT_EMPTY)),
      int_(std::exchange(other.int_, 0)),
      real_(std::exchange(other.real_, 0.0)),
      text_(std::move(other.text_)),
      dispatch_(std::exchange(other.dispatch_, nullptr)),
      unknown_(std::exchange(other.unknown_, nullptr)) {
  // A moved-from string is valid but not guaranteed to be empty, so it is cleared to leave the
  // source a plain EMPTY value.
  other.text_.clear();
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy takes its references before the move assignment releases the old objects.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Release last: the old object's Release may run arbitrary code.
    IDispatch* oldDispatch = std::exchange(dispatch_, std::exchange(other.dispatch_, nullptr));
    IUnknown* oldUnknown = std::exchange(unknown_, std::exchange(other.unknown_, nullptr));
    vt_ = std::exchange(other.vt_, VT_EMPTY);
    int_ = std::exchange(other.int_, 0);
    real_ = std::exchange(other.real_, 0.0);
    text_ = std::move(other.text_);
    other.text_.clear();
    if (oldDispatch != nullptr) oldDispatch->Release();
    if (oldUnknown != nullptr) oldUnknown->Release();
  }
  return *this;
}

Variant::~Variant() { ReleaseObject(); }

Variant Variant::Null() {
  Variant v;
  v.vt_ = VT_NULL;
  return v;
}

Variant Variant::Error(HRESULT code) {
  Variant v;
  v.vt_ = VT_ERROR;
  v.int_ = code;
  return v;
}

// Adopts a reference the caller already owns: there is no AddRef, and the destructor releases it.
Variant Variant::AttachDispatch(IDispatch* object) {
  Variant v;
  v.vt_ = VT_DISPATCH;
  v.dispatch_ = object;
  return v;
}

Variant Variant::AttachUnknown(IUnknown* object) {
  Variant v;
  v.vt_ = VT_UNKNOWN;
  v.unknown_ = object;
  return v;
}

// Assigning an EMPTY value releases any held object through the move assignment.
void Variant::Clear() { *this = Variant(); }

const std::string& Variant::GetString() const { return text_; }  // empty unless BSTR

void Variant::AddRefObject() {
  if (dispatch_ != nullptr) dispatch_->AddRef();
  if (unknown_ != nullptr) unknown_->AddRef();
}

void Variant::ReleaseObject() {
  if (IDispatch* d = std::exchange(dispatch_, nullptr)) d->Release();
  if (IUnknown* u = std::exchange(unknown_, nullptr)) u->Release();
}

HRESULT Variant::ChangeType(VARTYPE type) {
  Variant converted;
  const HRESULT hr = ChangeType(type, &converted);
  // On failure this value stays as it was.
  if (SUCCEEDED(hr)) *this = std::move(converted);
  return hr;
}

namespace {

// The conversion itself; `depth` bounds default-member lookups of objects.
HRESULT Convert(const Variant& from, VARTYPE type, Variant* result, int depth);

// The number a value stands for (EMPTY 0, BOOL -1/0, text parsed).
HRESULT NumberOf(const Variant& from, Number* n) {
  // EMPTY reads as 0 and BOOL as -1 or 0. NULL, ERROR and objects have no number.
  switch (from.Type()) {
    case VT_EMPTY: n->integer = 0; return S_OK;
    case VT_BOOL: n->integer = from.GetBool() == VARIANT_TRUE ? -1 : 0; return S_OK;
    case VT_I1: n->integer = from.GetI1(); return S_OK;
    case VT_UI1: n->integer = from.GetUI1(); return S_OK;
    case VT_I2: n->integer = from.GetI2(); return S_OK;
    case VT_UI2: n->integer = from.GetUI2(); return S_OK;
    case VT_I4: n->integer = from.GetI4(); return S_OK;
    case VT_UI4: n->integer = from.GetUI4(); return S_OK;
    case VT_I8: n->integer = from.GetI8(); return S_OK;
    case VT_R4: n->isInteger = false; n->real = from.GetR4(); return S_OK;
    case VT_R8: n->isInteger = false; n->real = from.GetR8(); return S_OK;
    case VT_BSTR: {
      const auto parsed = ParseNumber(from.GetString());
      if (!parsed) return DISP_E_TYPEMISMATCH;
      *n = *parsed;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

Variant MakeInteger(VARTYPE type, int64_t value) {
  switch (type) {
    // These narrowing casts are exact because ToInteger checked the range first.
    case VT_I1: return Variant(static_cast<int8_t>(value));
    case VT_UI1: return Variant(static_cast<uint8_t>(value));
    case VT_I2: return Variant(static_cast<int16_t>(value));
    case VT_UI2: return Variant(static_cast<uint16_t>(value));
    case VT_I4: return Variant(static_cast<int32_t>(value));
    case VT_UI4: return Variant(static_cast<uint32_t>(value));
    default: return Variant(value);
  }
}

HRESULT ToInteger(const Number& n, VARTYPE type, Variant* result) {
  const Range range = RangeOf(type);
  int64_t value = 0;
  if (n.isInteger) {
    value = n.integer;
  } else {
    // A real overflows when its text was beyond a double or beyond 64 bits, or when the value is
    // infinite or NaN.
    if (n.tooLarge || n.beyondInt64 || !std::isfinite(n.real)) return DISP_E_OVERFLOW;
    const double rounded = std::nearbyint(n.real);  // halves to even
    // 2^63 is the first double above INT64_MAX.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return DISP_E_OVERFLOW;
    // Rounding happens before the range check. 2.5 becomes 2 and 3.5 becomes 4, so "32767.5"
    // overflows VT_I2 while "32766.5" gives 32766.
    value = static_cast<int64_t>(rounded);
  }
  // For example, text "40000" aimed at VT_I2 is the integer 40000, which is above 32767, so the
  // result is DISP_E_OVERFLOW.
  if (value < range.min || value > range.max) return DISP_E_OVERFLOW;
  *result = MakeInteger(type, value);
  return S_OK;
}

HRESULT ToReal(const Number& n, VARTYPE type, Variant* result) {
  if (n.tooLarge) return DISP_E_OVERFLOW;
  // Large integers may round on the way to double. A tiny parsed real is already 0 by this point.
  const double value = n.isInteger ? static_cast<double>(n.integer) : n.real;
  if (type == VT_R4) {
    // Only finite values beyond FLT_MAX overflow, so 1e39 does. Infinities carry over as float
    // infinities.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return DISP_E_OVERFLOW;
    *result = Variant(static_cast<float>(value));
  } else {
    *result = Variant(value);
  }
  return S_OK;
}

HRESULT ToBool(const Variant& from, Variant* result) {
  // The words come first: "true" and "false" in any case, after trimming. Other text goes through
  // the number parse, so "0" is false and "2.5" is true.
  if (from.Type() == VT_BSTR) {
    const std::string_view text = Trim(from.GetString());
    if (os::EqualsIgnoringCase(text, "true")) {
      *result = Variant(VARIANT_TRUE);
      return S_OK;
    }
    if (os::EqualsIgnoringCase(text, "false")) {
      *result = Variant(VARIANT_FALSE);
      return S_OK;
    }
  }
  Number n;
  const HRESULT hr = NumberOf(from, &n);
  if (FAILED(hr)) return hr;
  const bool value = n.isInteger ? n.integer != 0 : n.real != 0.0;
  *result = Variant(ToVariantBool(value));
  return S_OK;
}

// BSTR itself never arrives here, because Convert copies the value when the types match.
HRESULT ToText(const Variant& from, Variant* result) {
  switch (from.Type()) {
    case VT_EMPTY: *result = Variant(std::string()); return S_OK;
    case VT_BOOL: *result = Variant(from.GetBool() == VARIANT_TRUE ? "True" : "False"); return S_OK;
    // R4 is written with 7 significant digits and R8 with 15.
    case VT_R4: *result = Variant(FormatReal(from.GetR4(), 7)); return S_OK;
    case VT_R8: *result = Variant(FormatReal(from.GetR8(), 15)); return S_OK;
    default: break;
  }
  if (IsIntegerType(from.Type())) {
    Number n;
    // NumberOf cannot fail for an integer type, so its result is ignored.
    NumberOf(from, &n);
    *result = Variant(std::to_string(n.integer));
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// The value of an object's default member (DISPID_VALUE), as OLE conversions use it.
HRESULT DefaultMemberOf(const Variant& from, VARTYPE type, Variant* result, int depth) {
  IDispatch* object = from.GetDispatch();
  // A null object, or a chain deeper than kMaxDefaultMemberDepth, is a type mismatch.
  if (object == nullptr || depth >= kMaxDefaultMemberDepth) return DISP_E_TYPEMISMATCH;
  Variant value;
  const HRESULT hr = object->Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, {}, &value);
  // Any failure of the member is reported as a type mismatch, not with the member's own code.
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  // The member's value is converted again one level deeper. So an object whose default member
  // returns another object is followed at most four times.
  return Convert(value, type, result, depth + 1);
}

HRESULT Convert(const Variant& from, VARTYPE type, Variant* result, int depth) {
  // VT_VARIANT and a matching type both produce a copy, which takes new references for objects.
  if (type == VT_VARIANT || type == from.Type()) {
    *result = from;
    return S_OK;
  }
  switch (type) {
    case VT_DISPATCH: {
      if (from.Type() != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      IUnknown* object = from.GetUnknown();
      // A null IUnknown converts to a null IDispatch rather than failing.
      if (object == nullptr) {
        *result = Variant(static_cast<IDispatch*>(nullptr));
        return S_OK;
      }
      IDispatch* dispatch = nullptr;
      if (FAILED(object->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(&dispatch)))) {
        return DISP_E_TYPEMISMATCH;
      }
      *result = Variant::AttachDispatch(dispatch);
      return S_OK;
    }
    case VT_UNKNOWN:
      if (from.Type() != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      *result = Variant(static_cast<IUnknown*>(from.GetDispatch()));
      return S_OK;
    // No value converts to EMPTY, NULL or ERROR unless it already is one.
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    default:
      break;
  }
  // Objects are resolved before the BOOL and text paths, so every non-object target reached from
  // an object goes through its default member.
  if (from.Type() == VT_DISPATCH) return DefaultMemberOf(from, type, result, depth);
  if (type == VT_BOOL) return ToBool(from, result);
  if (type == VT_BSTR) return ToText(from, result);
  // Any remaining target type is refused as a bad type rather than as a mismatch.
  if (!IsIntegerType(type) && !IsRealType(type)) return DISP_E_BADVARTYPE;
  Number n;
  const HRESULT hr = NumberOf(from, &n);
  if (FAILED(hr)) return hr;
  return IsIntegerType(type) ? ToInteger(n, type, result) : ToReal(n, type, result);
}

}  // namespace

HRESULT Variant::ChangeType(VARTYPE type, Variant* result) const {
  if (result == nullptr) return E_POINTER;
  Variant converted;
  const HRESULT hr = Convert(*this, type, &converted, 0);
  // result is left untouched on failure.
  if (SUCCEEDED(hr)) *result = std::move(converted);
  return hr;
}

bool operator==(const Variant& a, const Variant& b) {
  // The tag must match, so Variant(1) and Variant(int16_t{1}) are unequal, and so are 12.5 held as
  // R8 and as R4.
  if (a.vt_ != b.vt_) return false;
  switch (a.vt_) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_R4: case VT_R8: return a.real_ == b.real_;
    case VT_BSTR: return a.text_ == b.text_;
    // Objects compare by pointer, not by COM identity.
    case VT_DISPATCH: return a.dispatch_ == b.dispatch_;
    case VT_UNKNOWN: return a.unknown_ == b.unknown_;
    // Integers, BOOL and ERROR all compare the shared integer field.
    default: return a.int_ == b.int_;
  }
}

std::string DescribeVariant(const Variant& value) {
  char buffer[64];
  switch (value.Type()) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_BOOL: return value.GetBool() == VARIANT_TRUE ? "BOOL True" : "BOOL False";
    case VT_BSTR: return "BSTR \"" + value.GetString() + "\"";
    // 9 and 17 digits are enough to tell any two floats, or any two doubles, apart.
    case VT_R4: return "R4 " + FormatReal(value.GetR4(), 9);
    case VT_R8: return "R8 " + FormatReal(value.GetR8(), 17);
    case VT_ERROR:
      std::snprintf(buffer, sizeof buffer, "ERROR 0x%08X", static_cast<uint32_t>(value.GetError()));
      return buffer;
    case VT_DISPATCH:
      std::snprintf(buffer, sizeof buffer, "DISPATCH %p", static_cast<void*>(value.GetDispatch()));
      return buffer;
    case VT_UNKNOWN:
      std::snprintf(buffer, sizeof buffer, "UNKNOWN %p", static_cast<void*>(value.GetUnknown()));
      return buffer;
    default: {
      Variant text;
      // A failed conversion is ignored, leaving the text empty so only the tag number shows. An I4
      // of 42 shows as "VT " followed by its tag number and "42".
      value.ChangeType(VT_BSTR, &text);
      std::snprintf(buffer, sizeof buffer, "VT %u ", static_cast<unsigned>(value.Type()));
      return buffer + text.GetString();
    }
  }
}

}  // namespace com
