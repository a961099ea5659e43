/*
 * Tests the COM runtime's value types. GUIDs are checked for parsing, formatting, equality,
 * hashing and ordering, partly in constant expressions. A parameterized table drives
 * Variant::ChangeType through numbers, booleans and text, including how it rounds, overflows and
 * rejects input. Further tests check that conversions ignore the process locale, that copying and
 * moving a Variant holding an object keep the reference count balanced, and that typed accessors
 * return zero, null or empty for other types instead of converting.
 */
#include "com/variant.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "variant_printer.h"

#include "com/object.h"
#include "com/types.h"


namespace {

using com::Variant;

// Each field of the parsed GUID is checked at compile time. FormatGuid always writes upper case
// inside braces, and ParseGuid also accepts the text without braces.
TEST(Guid, ParsesAndFormats) {
  constexpr GUID iid = com::GuidFromText("{aafc27cd-6a46-11d2-ac6e-0080adb715f2}");
  static_assert(iid.Data1 == 0xAAFC27CD && iid.Data2 == 0x6A46 && iid.Data3 == 0x11D2);
  static_assert(iid.Data4[0] == 0xAC && iid.Data4[7] == 0xF2);
  EXPECT_EQ(com::FormatGuid(iid), "{AAFC27CD-6A46-11D2-AC6E-0080ADB715F2}");
  EXPECT_EQ(com::ParseGuid("AAFC27CD-6A46-11D2-AC6E-0080ADB715F2"), iid) << "braces are optional";
  EXPECT_EQ(com::ParseGuid(com::FormatGuid(iid)), iid);
  EXPECT_EQ(com::FormatGuid(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

  // The rejected texts are empty text, empty braces, a missing opening or closing brace, a short
  // last group, a non-hex digit, a wrong separator, a missing hyphen with a trailing character,
  // and round brackets.
  for (const char* bad : {"", "{}", "{AAFC27CD-6A46-11D2-AC6E-0080ADB715F2", "AAFC27CD-6A46-11D2-AC6E-0080ADB715F2}",
                          "{AAFC27CD-6A46-11D2-AC6E-0080ADB715F}", "{AAFC27CD-6A46-11D2-AC6E-0080ADB715FG}",
                          "{AAFC27CD+6A46-11D2-AC6E-0080ADB715F2}", "{AAFC27CD-6A4611D2-AC6E-0080ADB715F2X}",
                          "(AAFC27CD-6A46-11D2-AC6E-0080ADB715F2)"}) {
    EXPECT_FALSE(com::ParseGuid(bad).has_value()) << bad;
  }
  // Unlike ParseGuid, which returns an empty optional, GuidFromText throws std::invalid_argument
  // on bad text.
  EXPECT_THROW(com::GuidFromText("not a guid"), std::invalid_argument);
  EXPECT_NE(std::hash<GUID>{}(iid), std::hash<GUID>{}(GUID_NULL));
  // GUIDs have a total order, with GUID_NULL below this identifier.
  EXPECT_LT(GUID_NULL, iid);
}

// Equality looks at all 16 bytes, at run time as in constant expressions: an
// identifier that differs from another in any one byte is another identifier.
TEST(Guid, DiffersInAnyOneByte) {
  constexpr GUID iid = com::GuidFromText("{aafc27cd-6a46-11d2-ac6e-0080adb715f2}");
  static_assert(iid == com::GuidFromText("{AAFC27CD-6A46-11D2-AC6E-0080ADB715F2}"));
  static_assert(!(iid == com::GuidFromText("{aafc27cd-6a46-11d2-ac6e-0080adb715f3}")));
  // Flips the low bit of one byte per pass, for all 16 bytes, by copying through a byte array.
  for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
    GUID other = iid;
    unsigned char bytes[sizeof(GUID)];
    std::memcpy(bytes, &other, sizeof bytes);
    bytes[byte] ^= 0x01;
    std::memcpy(&other, bytes, sizeof bytes);
    EXPECT_FALSE(other == iid) << "byte " << byte;
    EXPECT_TRUE(other != iid) << "byte " << byte;
    GUID same = other;
    EXPECT_TRUE(same == other) << "byte " << byte;
  }
}

// One row of the conversion table; expected is ignored when hr is a failure.
struct ChangeCase {
  Variant from;
  VARTYPE to;
  HRESULT hr;
  Variant expected;  // when hr succeeds
};

class ChangeType : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeType, ConvertsLikeOle) {
  const ChangeCase& c = GetParam();
  // The target starts as a sentinel of 12345 so that a failed conversion can be shown to leave it
  // unchanged.
  Variant result(int32_t{12345});
  EXPECT_EQ(c.from.ChangeType(c.to, &result), c.hr) << com::DescribeVariant(c.from);
  if (SUCCEEDED(c.hr)) {
    EXPECT_EQ(result, c.expected);
  } else {
    EXPECT_EQ(result, Variant(int32_t{12345})) << "a failed conversion leaves the target alone";
  }
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

// Rounding goes to the nearest even integer: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2. So
// 32766.5 fits in VT_I2 as 32766, while 32767.5 rounds to 32768 and overflows. Text may carry
// surrounding blanks, a sign and an exponent. Hex, a decimal comma, inf and a doubled sign are
// type mismatches. Empty converts to 0, while Null and Missing are rejected.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ChangeType,
    testing::Values(
        ChangeCase{Variant(" 3"), VT_I4, S_OK, Variant(3)}, ChangeCase{Variant("3 "), VT_I2, S_OK, Variant(int16_t{3})},
        ChangeCase{Variant("+4"), VT_I4, S_OK, Variant(4)}, ChangeCase{Variant("-17"), VT_I4, S_OK, Variant(-17)},
        ChangeCase{Variant(2.5), VT_I4, S_OK, Variant(2)}, ChangeCase{Variant(3.5), VT_I4, S_OK, Variant(4)},
        ChangeCase{Variant(-2.5), VT_I4, S_OK, Variant(-2)}, ChangeCase{Variant(2.6f), VT_I2, S_OK, Variant(int16_t{3})},
        ChangeCase{Variant(" 2.5 "), VT_I2, S_OK, Variant(int16_t{2})},
        ChangeCase{Variant("1e3"), VT_I4, S_OK, Variant(1000)},
        ChangeCase{Variant(40000), VT_I2, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant(32766.5), VT_I2, S_OK, Variant(int16_t{32766})},
        ChangeCase{Variant(300), VT_UI1, DISP_E_OVERFLOW, {}}, ChangeCase{Variant(-1), VT_UI1, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant(255), VT_UI1, S_OK, Variant(uint8_t{255})},
        ChangeCase{Variant(1e10), VT_I4, DISP_E_OVERFLOW, {}}, ChangeCase{Variant(kNan), VT_I4, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant(1e39), VT_R4, DISP_E_OVERFLOW, {}}, ChangeCase{Variant("1e400"), VT_R8, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("1e-400"), VT_R8, S_OK, Variant(0.0)},
        // The magnitude of text beyond a double counts mantissa and exponent together.
        ChangeCase{Variant("0.5e400"), VT_I4, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("0.5e400"), VT_UI4, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("0.5e400"), VT_R4, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("-0.05e400"), VT_R8, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("123e-400"), VT_R8, S_OK, Variant(0.0)},
        // 1e-326 alone is below the smallest subnormal double; the mantissa brings
        // the value back into range.
        ChangeCase{Variant("1000e-326"), VT_R8, S_OK, Variant(1e-323)},
        // Whole numbers beyond 64 bits, even where the nearest double is in range.
        ChangeCase{Variant("-9223372036854775809"), VT_I8, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("-9223372036854775808"), VT_I8, S_OK, Variant(int64_t{INT64_MIN})},
        ChangeCase{Variant("-9223372036854775809"), VT_R8, S_OK, Variant(-9223372036854775808.0)},
        ChangeCase{Variant("99999999999"), VT_I4, DISP_E_OVERFLOW, {}},
        ChangeCase{Variant("0.25"), VT_R8, S_OK, Variant(0.25)}, ChangeCase{Variant(7), VT_R4, S_OK, Variant(7.0f)},
        ChangeCase{Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant("1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant("0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant("inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant("+-1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant(), VT_I4, S_OK, Variant(0)}, ChangeCase{Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeCase{Variant::Missing(), VT_I4, DISP_E_TYPEMISMATCH, {}}));

// true converts to -1 and any nonzero number to VARIANT_TRUE. Text may be True or False in any
// case with blanks around it, or a number; other words such as yes fail. Booleans turn into the
// text True and False.
INSTANTIATE_TEST_SUITE_P(
    Booleans, ChangeType,
    testing::Values(ChangeCase{Variant(true), VT_I2, S_OK, Variant(int16_t{-1})},
                    ChangeCase{Variant(false), VT_R8, S_OK, Variant(0.0)},
                    ChangeCase{Variant(5), VT_BOOL, S_OK, Variant(VARIANT_TRUE)},
                    ChangeCase{Variant(0.0), VT_BOOL, S_OK, Variant(VARIANT_FALSE)},
                    ChangeCase{Variant("True"), VT_BOOL, S_OK, Variant(VARIANT_TRUE)},
                    ChangeCase{Variant(" false "), VT_BOOL, S_OK, Variant(VARIANT_FALSE)},
                    ChangeCase{Variant("-1"), VT_BOOL, S_OK, Variant(VARIANT_TRUE)},
                    ChangeCase{Variant("0"), VT_BOOL, S_OK, Variant(VARIANT_FALSE)},
                    ChangeCase{Variant("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
                    ChangeCase{Variant(true), VT_BSTR, S_OK, Variant("True")},
                    ChangeCase{Variant(false), VT_BSTR, S_OK, Variant("False")}));

// Numbers become their shortest text, so 0.1f gives 0.1 and not the float's longer expansion.
// Large values use exponent form, as in 1E+20, and whole doubles drop the decimal point. Empty
// gives empty text, and converting to VT_VARIANT keeps the value.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChangeType,
    testing::Values(ChangeCase{Variant(-7), VT_BSTR, S_OK, Variant("-7")},
                    ChangeCase{Variant(1.5), VT_BSTR, S_OK, Variant("1.5")},
                    ChangeCase{Variant(0.1), VT_BSTR, S_OK, Variant("0.1")},
                    ChangeCase{Variant(0.1f), VT_BSTR, S_OK, Variant("0.1")},
                    ChangeCase{Variant(1e20), VT_BSTR, S_OK, Variant("1E+20")},
                    ChangeCase{Variant(100.0), VT_BSTR, S_OK, Variant("100")},
                    ChangeCase{Variant(uint8_t{200}), VT_BSTR, S_OK, Variant("200")},
                    ChangeCase{Variant(), VT_BSTR, S_OK, Variant("")},
                    ChangeCase{Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
                    ChangeCase{Variant("x"), VT_VARIANT, S_OK, Variant("x")}));

TEST(ChangeTypeLocale, NumbersUseTheCLocaleWhateverTheProcessLocale) {
  // The text setlocale returns may be overwritten by the next call, so it is copied before
  // switching.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // Tries two locales that use a decimal comma and skips the test when neither is installed.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  Variant text;
  EXPECT_EQ(Variant(2.5).ChangeType(VT_BSTR, &text), S_OK);
  Variant number;
  EXPECT_EQ(Variant("2.25").ChangeType(VT_R8, &number), S_OK);
  // The locale is restored as soon as both conversions are done, so only the calls under test run
  // with a decimal comma.
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(text, Variant("2.5"));
  EXPECT_EQ(number, Variant(2.25));
}

// An object that counts its references, for the value semantics of Variant.
struct Counted : com::Object<Counted, IUnknown> {
  long Refs() const { return RefCount(); }
};

// Trace of the count: 1, then 2 when a holds the object, 3 after copying to b. The move into c
// keeps 3 and empties b. Assigning a to c releases c's reference and adds one, staying at 3.
// Putting a number in c drops to 2, and self-assignment keeps 2. A failed conversion changes
// nothing, and Clear leaves 1. AttachUnknown adopts a reference without adding one, so the test
// adds it by hand and a's destruction brings the count back to 1.
TEST(VariantObjects, CopiesAndMovesKeepReferenceCountsRight) {
  com::ComPtr<Counted> object = com::MakeObject<Counted>();
  ASSERT_EQ(object->Refs(), 1);
  {
    Variant a(static_cast<IUnknown*>(object.Get()));
    EXPECT_EQ(object->Refs(), 2);
    Variant b = a;
    EXPECT_EQ(object->Refs(), 3);
    Variant c = std::move(b);
    EXPECT_EQ(object->Refs(), 3);
    EXPECT_TRUE(b.IsEmpty());
    c = a;
    EXPECT_EQ(object->Refs(), 3);
    c = Variant(1);
    EXPECT_EQ(object->Refs(), 2);
    a = a;
    EXPECT_EQ(object->Refs(), 2);
    Variant converted;
    EXPECT_EQ(a.ChangeType(VT_I4, &converted), DISP_E_TYPEMISMATCH);
    a.Clear();
    EXPECT_EQ(object->Refs(), 1);
    a = Variant::AttachUnknown(object.Get());  // takes over a reference without adding one
    object->AddRef();
  }
  EXPECT_EQ(object->Refs(), 1);
}

// A typed getter on a value of another type returns a default instead of converting, e.g. GetI4 on
// the text 12 gives 0. Missing is an error value holding DISP_E_PARAMNOTFOUND, and other error
// values are not Missing. A null char pointer equals empty text, and equality also compares the
// type.
TEST(VariantObjects, AccessorsGiveNothingForOtherTypes) {
  const Variant text("12");
  EXPECT_EQ(text.GetI4(), 0);
  EXPECT_EQ(text.GetDispatch(), nullptr);
  EXPECT_EQ(Variant(12).GetString(), "");
  EXPECT_TRUE(Variant::Missing().IsMissing());
  EXPECT_FALSE(Variant::Error(E_FAIL).IsMissing());
  EXPECT_EQ(Variant::Missing().GetError(), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(Variant(static_cast<const char*>(nullptr)), Variant(""));
  EXPECT_NE(Variant(int16_t{1}), Variant(1)) << "same value, other type";
}

}  // namespace
