// Command texts and reply parsers of the controller's command set.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "os/ascii_case.h"
#include "protocol/controller_commands.h"

namespace rmc7300::protocol {
namespace {

TEST(CommandText, NumericForms) {
  EXPECT_EQ(FormatInt("CH", 2), "CH 2");
  EXPECT_EQ(FormatInt("UNMASK", -1), "UNMASK -1");
  // Reals go out with five decimals by default. The third argument sets the number of decimals and
  // the fourth is appended, as in "1.50A".
  EXPECT_EQ(FormatReal("VSET", 12.5), "VSET 12.50000");
  // A tiny negative value rounds to zero but keeps its minus sign.
  EXPECT_EQ(FormatReal("OVSET", -0.000004), "OVSET -0.00000");
  EXPECT_EQ(FormatReal("ISET", 1.5, 2, "A"), "ISET 1.50A");
  EXPECT_EQ(QueryText("ERR"), "ERR?");
}

TEST(CommandText, NonFiniteRealsHaveNoWireForm) {
  // FormatReal returns an optional text, which is empty for NaN and for both infinities.
  EXPECT_FALSE(FormatReal("VSET", std::nan("")));
  EXPECT_FALSE(FormatReal("VSET", std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(FormatReal("VSET", -std::numeric_limits<double>::infinity()));
}

// The wire form never follows the process locale (a Qt program sets it).
TEST(CommandText, RealsUseAPointUnderACommaLocale) {
  // The current name is copied, since the pointer setlocale returns may be overwritten by the next
  // call.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // When neither locale exists, setlocale leaves the setting as it was, so skipping needs no
  // restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(FormatReal("VSET", 12.5), "VSET 12.50000");
  // The checked reply parser also reads a point under the comma locale.
  EXPECT_DOUBLE_EQ(ParseRealReplyChecked("12.5\n").value_or(-1), 12.5);
  // EXPECT failures do not return, so the saved locale is always put back for the tests that
  // follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CommandText, ControllerWide) {
  EXPECT_EQ(BroadcastOutput(true), "BCOUT 1");
  EXPECT_EQ(BroadcastOutput(false), "BCOUT 0");
  EXPECT_EQ(FormatInt(kBroadcastVoltage, 12345), "BCVSET 12345");
  EXPECT_EQ(QueryText(kStatusByte), "*STB?");
  EXPECT_EQ(QueryText(kSerialPoll), "SPOLL?");
}

TEST(CommandText, Board) {
  // Board commands start with "[". The EEPROM write carries the word as four upper-case hex digits
  // of its low 16 bits, so -1 is FFFF, 0x12345 is 2345 and 10 is 000A.
  EXPECT_EQ(BoardPointer(7), "[NODE 7");
  EXPECT_EQ(EepromRead(0), "[EEPR? 0,2");
  EXPECT_EQ(EepromWrite(7, -1), "[EEPW 7,2,\"FFFF\"");
  EXPECT_EQ(EepromWrite(3, 0x12345), "[EEPW 3,2,\"2345\"");
  EXPECT_EQ(EepromWrite(36, 10), "[EEPW 36,2,\"000A\"");
  EXPECT_EQ(NodeSelect(12), "NODE 12");
  EXPECT_EQ(ChannelSelect(1), "CH 1");
  EXPECT_EQ(NodeAssign(5), "NASSIGN 5");
  EXPECT_EQ(NodeRelease(0), "[DISCONNECT 0");
  // The combined selection puts node and channel in one command, separated by a semicolon.
  EXPECT_EQ(SupplySelect(3, 2), "NODE 3;CH 2");
  EXPECT_EQ(Output(true), "OUT 1");
  EXPECT_EQ(Remote(false), "REM 0");
}

TEST(CommandText, AdcQueriesAndWordPlaces) {
  struct Case { int type, index; const char* text; int place; };
  // Types 1 and 2 read all four words with one "02" query, and the index is the place. Other
  // types, 0 and 548 included, ask for group (index - 1) / 2 as two hex digits and take place
  // (index - 1) % 2 + 1. So index 4 of type 17 is place 2 of "0201".
  const Case cases[] = {
      {1, 1, "[LON? 1, 4, \"02\"", 1}, {1, 4, "[LON? 1, 4, \"02\"", 4}, {2, 3, "[LON? 1, 4, \"02\"", 3},
      {3, 1, "[LON? 1, 4, \"0200\"", 1}, {3, 2, "[LON? 1, 4, \"0200\"", 2}, {3, 3, "[LON? 1, 4, \"0201\"", 1},
      {17, 4, "[LON? 1, 4, \"0201\"", 2}, {0, 5, "[LON? 1, 4, \"0202\"", 1}, {548, 6, "[LON? 1, 4, \"0202\"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " index " << c.index);
    EXPECT_EQ(AdcQuery(c.type, 4, c.index), c.text);
    EXPECT_EQ(AdcWordPlace(c.type, c.index), c.place);
  }
}

TEST(CommandText, DacIntroduceSendsSixOrFourWords) {
  const std::array<int32_t, 6> dac{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0xABCD};
  // Type 1 sends all six words after "01"; type 2 sends words 1, 2, 4 and 5.
  EXPECT_EQ(DacIntroduce(1, 9, dac), "[LON 1, 9, \"0111112222333344445555ABCD\"");
  EXPECT_EQ(DacIntroduce(2, 9, dac), "[LON 1, 9, \"011111222244445555\"");
}

TEST(CommandText, LonMessagesRefuseTextThatWouldChangeTheCommand) {
  EXPECT_EQ(LonMessage(2, "0A01"), "[LON 1, 2, \"0A01\"");
  EXPECT_EQ(LonQuery(2, "02"), "[LON? 1, 2, \"02\"");
  // A quote, a semicolon, a line feed or a carriage return each makes both builders return no
  // command.
  for (const char* bad : {"01\";*RST", "01;BCSTOP", "01\nBCSTOP", "01\r"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(LonMessage(2, bad));
    EXPECT_FALSE(LonQuery(2, bad));
  }
}

TEST(ReplyParser, Integers) {
  struct Case { const char* reply; int32_t value; };
  // Leading blanks and a sign are accepted, and reading stops at the first non-digit. Text without
  // a leading number gives 0, and values beyond 32 bits saturate to the int32 limits.
  const Case cases[] = {
      {"0\n", 0},       {"  42\r\n", 42},   {"-17", -17},        {"+5", 5},
      {"12abc", 12},    {"ERR 3\n", 0},     {"", 0},             {"3.9", 3},
      {"2147483647", 2147483647}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIntReply(c.reply), c.value) << '"' << c.reply << '"';
}

TEST(ReplyParser, Reals) {
  struct Case { const char* reply; double value; };
  // Reading stops at the first character that cannot continue the number, so "1.5E2,7" is 150 and
  // a bare "2e" is 2. Text with no number, inf, nan and underflow all give 0 as a value rather
  // than an error.
  const Case cases[] = {
      {"12.50000\n", 12.5}, {"  -0.25", -0.25}, {"+3", 3.0},   {"1.5E2,7", 150.0}, {"2e", 2.0},
      {".5", 0.5},          {"5.", 5.0},        {"abc", 0.0},  {"", 0.0},          {"-", 0.0},
      {"1e-3V", 0.001},     {"inf", 0.0},       {"nan", 0.0},  {"1e-400", 0.0},   {"0.001e-320", 0.0},
      {"1e308", 1e308},
  };
  for (const auto& c : cases) {
    const auto value = ParseRealReplyChecked(c.reply);
    ASSERT_TRUE(value) << '"' << c.reply << '"';
    EXPECT_DOUBLE_EQ(*value, c.value) << '"' << c.reply << '"';
  }
  // A number beyond a double has no value: an error, never 0.
  for (const char* reply : {"1e400", "-1e400\n", "0.5e400", "1000e306", "1" "000000000000000000000e300"}) {
    EXPECT_FALSE(ParseRealReplyChecked(reply)) << '"' << reply << '"';
  }
}

TEST(ReplyParser, EepromWords) {
  struct Case { const char* reply; int32_t value; };
  // Four hex digits read as a signed 16-bit word, with 8000 being -32768. Any other text,
  // including the partly hex "12ERR", gives 0.
  const Case cases[] = {
      {"FFFF\n", -1}, {"7FFF", 32767}, {"8000", -32768}, {"0001\r\n", 1}, {"00ab", 171},
      {"ERR 2", 0},   {"12ERR", 0},    {"zz", 0},        {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseEepromWord(c.reply), c.value) << '"' << c.reply << '"';
}

TEST(ReplyParser, AdcWords) {
  // After the two-character prefix each word is four hex digits, with place 1 starting at offset
  // 2: 1234, 8000, FFFF, then 7FFF.
  const char* reply = "0212348000FFFF7FFF\n";
  EXPECT_EQ(ParseAdcWord(reply, 1), 0x1234);
  EXPECT_EQ(ParseAdcWord(reply, 2), -32768);
  EXPECT_EQ(ParseAdcWord(reply, 3), -1);
  EXPECT_EQ(ParseAdcWord(reply, 4), 32767);
  // Place 0, a reply that ends inside the word, or non-hex digits give no value.
  EXPECT_FALSE(ParseAdcWord("02001", 1));  // too short for the word
  EXPECT_FALSE(ParseAdcWord("02zz00", 1));
  EXPECT_FALSE(ParseAdcWord(reply, 0));
}

TEST(ReplyParser, LonReplies) {
  EXPECT_EQ(ParseLonReply("\"0A12\"\n"), "0A12\"");  // the closing quote stays in the run
  EXPECT_EQ(ParseLonReply("\"0A12 rest"), "0A12");
  // The run starts after an opening quote and ends at white space. A reply without that quote, or
  // with nothing after it, gives no value.
  EXPECT_FALSE(ParseLonReply("0A12"));
  EXPECT_FALSE(ParseLonReply("\""));
}

TEST(Identification, Table) {
  struct Case {
    const char* reply;
    bool ok;
    std::optional<std::string> model;
    int16_t version;
  };
  // The version major.minor becomes major * 256 + minor, so 1.05 is 261. A model outside the
  // family fails, while the model is still reported when only the version is wrong.
  const Case cases[] = {
      {"VANDREL,RMC7310,12345,1.05\n", true, "RMC7310", 261},
      {"VANDREL,RMC7350,1,2.10\r\n", true, "RMC7350", 2 * 256 + 10},
      {"VANDREL,XYZ100,12345,1.05\n", false, "", 0},           // not of the family
      {"VANDREL,RMC7310,12345,105\n", false, "RMC7310", 0},    // single integer
      {"VANDREL,RMC7310,12345\n", false, "RMC7310", 0},        // version missing
      {"VANDREL\n", false, std::nullopt, 0},                   // model missing
      {"", false, std::nullopt, 0},
      {"VANDREL,RMC7310,1,300.257", true, "RMC7310", static_cast<int16_t>((300 & 0xFF) * 256 + (257 & 0xFF))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto check = CheckIdentity(c.reply);
    EXPECT_EQ(check.ok, c.ok);
    EXPECT_EQ(check.model, c.model);
    if (c.ok) {
      EXPECT_EQ(check.version, c.version);
    }
  }
}

// A reply far longer than any fixed working text is checked whole.
TEST(Identification, LongReply) {
  // The model field is 507 characters, with the family name after 500 other letters, and the long
  // serial field does not stop the check.
  std::string reply = "VANDREL," + std::string(500, 'M') + "RMC7330," + std::string(1000, '9') + ",3.07\n";
  const auto check = CheckIdentity(reply);
  ASSERT_TRUE(check.ok);
  EXPECT_EQ(check.model->size(), 507u);
  EXPECT_EQ(check.version, 3 * 256 + 7);
}

TEST(BroadcastCounts, ExactDecimalScaling) {
  struct Case { double value; int code; std::optional<int32_t> count; };
  // The count is the value times ten to the power of 5 minus the code, truncated and computed in
  // exact decimal. So 12.3456 at code 2 is 12345, and 4.35 at code 3 is 435, where a binary
  // product would fall just below. Codes -1 and 10 turn 7.9 into 7. A count beyond 32 bits, NaN or
  // infinity gives no count.
  const Case cases[] = {
      {12.3456, 2, 12345}, {12.3456, 5, 12},   {0.57, 3, 57},     {0.57, 2, 570},  {0.057, 2, 57},
      {4.35, 3, 435},      {0.29, 3, 29},      {1.1, 0, 110000},  {20.0, 4, 200},  {0.0, 1, 0},
      {12.3456, 6, 1},     {123456.0, 9, 12},  {7.9, -1, 7},      {7.9, 10, 7},    {5.0, 5, 5},
      {1e-9, 0, 0},        {30000.0, 0, std::nullopt},  {std::nan(""), 2, std::nullopt},
      {std::numeric_limits<double>::infinity(), 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " code " << c.code);
    EXPECT_EQ(BroadcastCount(c.value, c.code), c.count);
  }
}

TEST(Selection, RawCommandsAreUpperCased) {
  // Only ASCII letters are raised; the two non-ASCII bytes at the end pass through unchanged.
  EXPECT_EQ(os::AsciiUpper("node 3;ch 1 \xc3\xa4"), "NODE 3;CH 1 \xc3\xa4");
}

}  // namespace
}  // namespace rmc7300::protocol
