// Reply parsing, the HashCode digits and the fixed-width fields.
#include <gtest/gtest.h>

#include <string>

#include "app_error.h"
#include "gpib.h"
#include "string_table.h"
#include "text_fields.h"

namespace nodechecker {
namespace {

// One HexToLong case: the reply text and the value expected from its leading hexadecimal digits.
struct HexCase {
  const char* text;
  int32_t value;
};

class HexToLongTest : public ::testing::TestWithParam<HexCase> {};

// Blanks and tabs are skipped even between digits (" 1 2" gives 0x12) and either letter case is
// read. Reading stops at the first other character, so "2G1" gives 2 and "VAND" and "\r21" give 0.
// No digits at all also gives 0.
TEST_P(HexToLongTest, ReadsTheLeadingHexadecimalNumber) { EXPECT_EQ(HexToLong(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Replies, HexToLongTest,
                         ::testing::Values(HexCase{"21\n", 0x21}, HexCase{"00\n", 0}, HexCase{"0f", 15},
                                           HexCase{"FFFF", 0xFFFF}, HexCase{" 1 2", 0x12}, HexCase{"\t7", 7},
                                           HexCase{"2G1", 2}, HexCase{"", 0}, HexCase{"#~%&", 0},
                                           HexCase{"VAND", 0}, HexCase{"\r21", 0}));

// Eight hex digits still fit: FFFFFFFF wraps to -1 as a 32-bit value, while a ninth digit throws
// AppError instead of wrapping.
TEST(HexToLong, MoreThanThirtyTwoBitsOverflows) {
  EXPECT_EQ(HexToLong("FFFFFFFF"), -1);
  EXPECT_THROW(HexToLong("100000000"), AppError);
}

struct ErrCase {
  const char* reply;
  int32_t code;
};

class ErrReplyTest : public ::testing::TestWithParam<ErrCase> {};

TEST_P(ErrReplyTest, GivesTheNegatedErrorNumber) { EXPECT_EQ(ErrReplyCode(GetParam().reply), GetParam().code); }

// Blanks, a colon or a trailing CR LF around the number are accepted. Only the first seven digits
// count, so "ERR 12345678" gives -1234567, and "ERR 0" gives 0.
INSTANTIATE_TEST_SUITE_P(Replies, ErrReplyTest,
                         ::testing::Values(ErrCase{"ERR 16", -16}, ErrCase{"ERR 16\n", -16},
                                           ErrCase{"ERR 16\r\n", -16}, ErrCase{"ERR   3  \n", -3},
                                           ErrCase{"ERR 1234567", -1234567}, ErrCase{"ERR 12345678", -1234567},
                                           ErrCase{"ERR 0", 0}, ErrCase{"ERR:8", -8}));

// A missing number, a second number, or letters right after the digits throw AppError; none of
// them gives zero.
TEST(ErrReply, WithoutAValidNumberIsAnError) {
  for (const char* reply : {"ERR", "ERR ", "ERR \n", "ERR x", "ERR 1 2", "ERR 16x"})
    EXPECT_THROW(ErrReplyCode(reply), AppError) << reply;
}

// The expected digits set one high bit per channel: 1 channel gives 8 (1000), 2 give C (1100), 3
// give E (1110) and 4 give F (1111). A zero or negative first argument gives 0.
TEST(HashCode, DigitMarksTheChannelsOfABoard) {
  EXPECT_EQ(HashDigit(1, 1), '8');
  EXPECT_EQ(HashDigit(1, 2), 'C');
  EXPECT_EQ(HashDigit(33, 3), 'E');
  EXPECT_EQ(HashDigit(548, 4), 'F');
  EXPECT_EQ(HashDigit(40, 5), '0');  // a board, but a count the code cannot show
  EXPECT_EQ(HashDigit(0, 2), '0');
  EXPECT_EQ(HashDigit(-16, 2), '0');
}

// Only trailing zeros are dropped: the leading zero of "0F" stays, and an all-zero code becomes
// empty.
TEST(HashCode, TrailingZerosAreRemoved) {
  EXPECT_EQ(TrimHashCode("C0C000"), "C0C");
  EXPECT_EQ(TrimHashCode(std::string(36, '0')), "");
  EXPECT_EQ(TrimHashCode("0F"), "0F");
  EXPECT_EQ(TrimHashCode(""), "");
}

TEST(Fields, PadsAndCuts) {
  // The field is padded with blanks to the width, or cut to it.
  EXPECT_EQ(FixedField("CH", 7), "CH     ");
  EXPECT_EQ(FixedField("Board Type With A Long Name", 20), "Board Type With A Lo");
  EXPECT_EQ(FixedField("", 3), "   ");
  // Characters, not bytes: a UTF-8 name is never cut inside a character.
  EXPECT_EQ(FixedField("M\xC3\xBCller", 3), "M\xC3\xBCl");
  EXPECT_EQ(FixedField("\xC3\xBC", 2), "\xC3\xBC ");
}

TEST(Fields, HSpeTakesTheLengthOfTheString) {
  // The width is the heading's own length, so "12" gains ten blanks to reach the 12 characters of
  // "Node Address".
  EXPECT_EQ(HSpe("12", str::kReportNode), "12          ");  // "Node Address": 12
  EXPECT_EQ(HSpe("1", str::kReportChannel).size(), 7u);
  EXPECT_EQ(HSpe("x", str::kReportBoardType).size(), 20u);
}

TEST(StringTable, PaddedHeadingsAndRules) {
  EXPECT_EQ(LoadString(str::kReportBoardType), "Board Type          ");
  EXPECT_EQ(LoadString(str::kTotalBoardType).size(), 20u);
  EXPECT_EQ(LoadString(str::kReportRule), std::string(61, '-'));
  EXPECT_EQ(LoadString(str::kTotalRule), std::string(32, '-'));
  EXPECT_EQ(LoadString(str::kCannotConnect), "Can't connect a device \"");
  // A number with no entry in the table gives an empty string.
  EXPECT_EQ(LoadString(12345), "");
}

TEST(ErrorNumbers, FromHresults) {
  // With facility 0x0A the number is the low word (0x04CF is 1231, 0x12C1 is 4801). The last two
  // cases show that other codes map to their own number or come back unchanged.
  EXPECT_EQ(ErrorNumberOf(static_cast<int32_t>(0x800A04CFu)), 1231);
  EXPECT_EQ(ErrorNumberOf(static_cast<int32_t>(0x800A12C1u)), 4801);
  EXPECT_EQ(ErrorNumberOf(static_cast<int32_t>(0x80070057u)), 5);
  EXPECT_EQ(ErrorNumberOf(static_cast<int32_t>(0x80004001u)), static_cast<int32_t>(0x80004001u));
}

}  // namespace
}  // namespace nodechecker
