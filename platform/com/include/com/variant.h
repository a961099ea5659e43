#pragma once
// Variant: the automation value (VARIANT) with value semantics. Copies share
// interface pointers by reference counting; text is UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/comptr.h"
#include "com/types.h"
#include "com/unknown.h"

struct IDispatch;

using VARTYPE = uint16_t;

// The value types a Variant can hold (numbers as the automation standard fixes them).
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;  // only as a "any type" request, never held
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;

namespace com {

class COM_API Variant {
 public:
  Variant() = default;  // VT_EMPTY
  Variant(int8_t v);
  Variant(uint8_t v);
  Variant(int16_t v);
  Variant(uint16_t v);
  Variant(int32_t v);
  Variant(uint32_t v);
  Variant(int64_t v);
  Variant(float v);
  Variant(double v);
  Variant(VARIANT_BOOL v);
  template <class B>
    requires std::same_as<B, bool>
  Variant(B v) : Variant(ToVariantBool(v)) {}
  Variant(const char* text);  // null gives an empty text
  Variant(std::string text);
  Variant(std::string_view text);
  Variant(IDispatch* object);  // takes a reference; null is allowed
  Variant(IUnknown* object);   // takes a reference; null is allowed
  template <class T>
    requires std::is_convertible_v<T*, IUnknown*>
  Variant(const ComPtr<T>& object) : Variant(object.Get()) {}

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  static Variant Null();
  static Variant Error(HRESULT code);
  // The value passed for an omitted optional argument.
  static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
  // Takes over a reference the caller owns (no AddRef).
  static Variant AttachDispatch(IDispatch* object);
  static Variant AttachUnknown(IUnknown* object);

  VARTYPE Type() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsNull() const { return vt_ == VT_NULL; }
  bool IsMissing() const { return vt_ == VT_ERROR && int_ == DISP_E_PARAMNOTFOUND; }
  void Clear();

  // The stored value; each accessor expects its own type and gives 0, "" or
  // null for any other.
  int8_t GetI1() const { return vt_ == VT_I1 ? static_cast<int8_t>(int_) : 0; }
  uint8_t GetUI1() const { return vt_ == VT_UI1 ? static_cast<uint8_t>(int_) : 0; }
  int16_t GetI2() const { return vt_ == VT_I2 ? static_cast<int16_t>(int_) : 0; }
  uint16_t GetUI2() const { return vt_ == VT_UI2 ? static_cast<uint16_t>(int_) : 0; }
  int32_t GetI4() const { return vt_ == VT_I4 ? static_cast<int32_t>(int_) : 0; }
  uint32_t GetUI4() const { return vt_ == VT_UI4 ? static_cast<uint32_t>(int_) : 0; }
  int64_t GetI8() const { return vt_ == VT_I8 ? int_ : 0; }
  float GetR4() const { return vt_ == VT_R4 ? static_cast<float>(real_) : 0.0f; }
  double GetR8() const { return vt_ == VT_R8 ? real_ : 0.0; }
  VARIANT_BOOL GetBool() const { return vt_ == VT_BOOL && int_ != 0 ? VARIANT_TRUE : VARIANT_FALSE; }
  HRESULT GetError() const { return vt_ == VT_ERROR ? static_cast<HRESULT>(int_) : S_OK; }
  const std::string& GetString() const;
  IDispatch* GetDispatch() const { return vt_ == VT_DISPATCH ? dispatch_ : nullptr; }  // no reference taken
  IUnknown* GetUnknown() const { return vt_ == VT_UNKNOWN ? unknown_ : nullptr; }      // no reference taken

  // OLE-style conversion into `type` (VT_VARIANT: a plain copy):
  // - text to number: leading and trailing blanks ignored, C locale, reals round
  //   half to even into integers; unparsable text gives DISP_E_TYPEMISMATCH;
  // - a value outside the target range (or not finite, for integers) gives DISP_E_OVERFLOW;
  // - BOOL is -1/0 as a number, "True"/"False" as text; text "True"/"False"
  //   (any case) or a number converts to BOOL; numbers other than 0 are true;
  // - numbers to text in the C locale (reals with up to 15 significant digits, 7 for R4);
  // - EMPTY is 0, "" or false; NULL converts only to NULL;
  // - an object converts to a value through its default member (DISPID_VALUE).
  HRESULT ChangeType(VARTYPE type, Variant* result) const;
  HRESULT ChangeType(VARTYPE type);

  // Same type and same value (objects: same pointer).
  friend COM_API bool operator==(const Variant& a, const Variant& b);

 private:
  void ReleaseObject();
  void AddRefObject();

  VARTYPE vt_ = VT_EMPTY;
  int64_t int_ = 0;  // integer types, BOOL (-1/0), ERROR
  double real_ = 0;  // R4, R8
  std::string text_;
  IDispatch* dispatch_ = nullptr;
  IUnknown* unknown_ = nullptr;
};

// For test output and diagnostics: "I4 3", "BSTR \"x\"", ...
COM_API std::string DescribeVariant(const Variant& value);

}  // namespace com
