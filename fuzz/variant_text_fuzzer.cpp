// Numbers from text (Variant ChangeType from BSTR): the targets agree with one
// another on what the text is worth, overflow is never a value, and an integer
// result read back from its own text is the same.
#include <cmath>
#include <string>

#include "com/variant.h"
#include "fuzz_check.h"

namespace {

using com::Variant;

struct Target {
  VARTYPE type;
  double min;
  double max;
};
constexpr Target kIntegers[] = {
    {VT_I1, -128.0, 127.0},
    {VT_UI1, 0.0, 255.0},
    {VT_I2, -32768.0, 32767.0},
    {VT_UI2, 0.0, 65535.0},
    {VT_I4, -2147483648.0, 2147483647.0},
    {VT_UI4, 0.0, 4294967295.0},
};

int64_t IntegerOf(const Variant& v) {
  switch (v.Type()) {
    case VT_I1: return v.GetI1();
    case VT_UI1: return v.GetUI1();
    case VT_I2: return v.GetI2();
    case VT_UI2: return v.GetUI2();
    case VT_I4: return v.GetI4();
    case VT_UI4: return v.GetUI4();
    case VT_I8: return v.GetI8();
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Variant text{std::string(fuzz::Text(data, size))};

  Variant r8;
  const HRESULT real = text.ChangeType(VT_R8, &r8);
  if (real == S_OK) FUZZ_CHECK(std::isfinite(r8.GetR8()));
  Variant i8;
  const HRESULT wide = text.ChangeType(VT_I8, &i8);

  for (const Target& target : kIntegers) {
    Variant result;
    const HRESULT hr = text.ChangeType(target.type, &result);
    // Text that is no number is none for any target; text beyond a double is
    // beyond every integer.
    if (real == DISP_E_TYPEMISMATCH) FUZZ_CHECK(hr == DISP_E_TYPEMISMATCH);
    if (real == DISP_E_OVERFLOW) FUZZ_CHECK(hr == DISP_E_OVERFLOW);
    if (hr != S_OK) {
      // Within the target's range (with room for rounding), the real value converts.
      if (real == S_OK) FUZZ_CHECK(!(r8.GetR8() > target.min + 1 && r8.GetR8() < target.max - 1));
      continue;
    }
    const int64_t value = IntegerOf(result);
    FUZZ_CHECK(value >= target.min && value <= target.max);
    // The 64-bit and the real reading agree with it.
    FUZZ_CHECK(wide == S_OK && i8.GetI8() == value);
    FUZZ_CHECK(real == S_OK && std::nearbyint(r8.GetR8()) == static_cast<double>(value));
    // Its own text reads back to the same value.
    Variant asText, back;
    FUZZ_CHECK(result.ChangeType(VT_BSTR, &asText) == S_OK);
    FUZZ_CHECK(asText.ChangeType(target.type, &back) == S_OK && back == result);
  }
  if (wide == S_OK) {
    Variant asText, back;
    FUZZ_CHECK(i8.ChangeType(VT_BSTR, &asText) == S_OK);
    FUZZ_CHECK(asText.ChangeType(VT_I8, &back) == S_OK && back == i8);
  }
  Variant r4;
  if (text.ChangeType(VT_R4, &r4) == S_OK) FUZZ_CHECK(std::isfinite(r4.GetR4()));
  Variant flag;
  text.ChangeType(VT_BOOL, &flag);
  return 0;
}
