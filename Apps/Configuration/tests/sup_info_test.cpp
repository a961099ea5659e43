// The special-order dialog's checks: the typed number, its count against the
// format code, the messages, and the dialog's OK and Cancel.
#include <gtest/gtest.h>

#include "fakes.h"
#include "model_dialogs.h"
#include "sup_info.h"

namespace wizard {
namespace {

struct CountCase {
  const char* text;
  int format;
  std::optional<int32_t> expected;
};

// Counts are checked on the typed decimal text, not on its binary product.
TEST(CheckCount, Table) {
  const CountCase cases[] = {
      {"12.5", 4, std::nullopt},       // 125 counts
      {"12.5", 5, kMsgFormatError},    // 12.5 counts
      {"5", 0, kMsgError},             // 500000 counts
      {"0.5", 0, std::nullopt},        // exactly 50000
      {"0.500001", 0, kMsgError},      // just above 50000
      {"50000", 5, std::nullopt},
      {"50000.1", 5, kMsgError},
      {"2.3", 3, std::nullopt},        // 230; the double product is 229.99999999999997
      {"0.1", 4, std::nullopt},
      {"1.005", 3, kMsgFormatError},   // 100.5
      {"-5", 3, std::nullopt},         // a negative value passes both tests
      {"-0.001", 3, kMsgFormatError},
      {"-1e30", 3, kMsgError},         // no board word can take it
      {"1e400", 3, kMsgError},
      {"abc", 3, std::nullopt},        // no number reads as 0
      {"  36V", 3, std::nullopt},      // the leading number
      {"3.6e1", 3, std::nullopt},
      {"1e-3", 2, std::nullopt},       // 1 count
      {"1e-5", 1, kMsgFormatError},    // 0.1 count
      {"10", -1, kMsgFormatError},     // a typed format that is not in the list
      {"10", 10, kMsgFormatError},
      {"0.0001", 9, kMsgFormatError},  // 1e-8 counts
      {"100000000", 9, std::nullopt},  // 10000 counts
  };
  for (const CountCase& c : cases)
    EXPECT_EQ(CheckCount(ReadLeadingNumber(c.text), c.format), c.expected) << c.text << " format " << c.format;
}

TEST(ReadLeadingNumber, ValueAndDigits) {
  EXPECT_DOUBLE_EQ(ReadLeadingNumber(" 2.3").value, 2.3);
  EXPECT_DOUBLE_EQ(ReadLeadingNumber("-.5x").value, -0.5);
  EXPECT_DOUBLE_EQ(ReadLeadingNumber("1.").value, 1.0);
  EXPECT_DOUBLE_EQ(ReadLeadingNumber("7e").value, 7.0);
  EXPECT_EQ(ReadLeadingNumber("").value, 0.0);
  const TypedNumber n = ReadLeadingNumber("0012.500");
  EXPECT_EQ(n.digits, "125");
  EXPECT_EQ(n.exponent, -1);
  EXPECT_FALSE(ReadLeadingNumber("-3").digits.empty());
  EXPECT_TRUE(ReadLeadingNumber("-3").negative);
}

TEST(SupInfo, MessagesDefaultsAndTexts) {
  EXPECT_EQ(GetErrMsg(3001), "Error.");
  EXPECT_EQ(GetErrMsg(3002), "Format Error.");
  EXPECT_EQ(GetErrMsg(3003), "");
  SupInfoTable table;
  EXPECT_EQ(table.At(1, 1), (SupInfoType{1.0, 1.0, 9, 9}));
  EXPECT_FALSE(table.Confirmed(32, 4));
  EXPECT_THROW(table.At(33, 1), AppError);
  EXPECT_THROW(table.At(1, 0), AppError);
  EXPECT_EQ(RatingText(10.0), "10");
  EXPECT_EQ(RatingText(2.3), "2.3");
  EXPECT_EQ(RatingText(0.5), "0.5");
  EXPECT_EQ(kFormatNames[3], "xxx.xx");
  EXPECT_EQ(kFormatNames[9], "xxxxx0000.0");
}

class SupInfoDialogTest : public ::testing::Test {
 protected:
  SupInfoType info;
  std::string selectTag;
  testing::FakeBoxes boxes;
  testing::FakeBeeper beeper;
  SupInfoDialog dialog{info, selectTag, boxes, beeper};
};

TEST_F(SupInfoDialogTest, LoadShowsTheLastConfirmedValues) {
  info = {12.5, 0.25, 4, 2};
  dialog.Load();
  EXPECT_EQ(dialog.maxVoltage, "12.5");
  EXPECT_EQ(dialog.maxCurrent, "0.25");
  EXPECT_EQ(dialog.formatV, "xxxx.x");
  EXPECT_EQ(dialog.formatA, "xx.xxx");
}

TEST_F(SupInfoDialogTest, OkKeepsTheValuesAndCloses) {
  dialog.Load();
  dialog.maxVoltage = "10";
  dialog.maxCurrent = "2";
  dialog.formatV = "xxx.xx";
  dialog.formatA = "xxx.xx";
  dialog.Ok();
  EXPECT_TRUE(dialog.Closed());
  EXPECT_EQ(info, (SupInfoType{10, 2, 3, 3}));
  EXPECT_TRUE(boxes.errors.empty());
}

struct RefusalCase {
  const char* voltage;
  const char* formatV;
  const char* current;
  const char* formatA;
  int32_t code;
};

TEST_F(SupInfoDialogTest, RefusalsBeepShowTheMessageAndKeepTheDialogOpen) {
  const RefusalCase cases[] = {
      {"5", "0.xxxxx", "1", "xxx.xx", 3001},
      {"12.5", "xxxxx.0", "1", "xxx.xx", 3002},
      {"10", "xx.x", "1", "xxx.xx", 3002},       // typed format not in the list
      {"10", "xxx.xx", "1", "", 3002},           // no format at all
      {"10", "xxx.xx", "600", "xxx.xx", 3001},   // the current is checked too
      {"10", "xxx.xx", "1.234", "xxx.xx", 3002},
  };
  for (const RefusalCase& c : cases) {
    info = {};
    boxes.errors.clear();
    dialog.Load();
    dialog.maxVoltage = c.voltage;
    dialog.formatV = c.formatV;
    dialog.maxCurrent = c.current;
    dialog.formatA = c.formatA;
    const int beeps = beeper.beeps;
    dialog.Ok();
    EXPECT_FALSE(dialog.Closed()) << c.voltage;
    ASSERT_EQ(boxes.errors.size(), 1u) << c.voltage;
    EXPECT_EQ(boxes.errors[0].first, c.code) << c.voltage << " " << c.formatV << " " << c.current;
    EXPECT_EQ(boxes.errors[0].second, GetErrMsg(c.code));
    EXPECT_EQ(beeper.beeps, beeps + 1);
    EXPECT_EQ(info, SupInfoType{}) << "nothing is kept";
    EXPECT_EQ(dialog.maxVoltage, c.voltage) << "the typed values stay";
  }
}

TEST_F(SupInfoDialogTest, CancelTellsTheSelectModelDialog) {
  dialog.Load();
  dialog.Cancel();
  EXPECT_TRUE(dialog.Closed());
  EXPECT_EQ(selectTag, "CANCEL");
}

}  // namespace
}  // namespace wizard
