// The board EEPROM image: the word table that every reader and writer
// indexes by, and the rounding of values into counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "eeprom/eeprom.h"

namespace eeprom {
namespace {

// Relies on every CEeprom member having a zero initializer; each index is read through the const
// overload of WordAt.
TEST(EepromImage, FreshImageHoldsZeroEverywhere) {
  const CEeprom image;
  for (int index = 0; index < kWordCount; ++index) EXPECT_EQ(*WordAt(image, index), 0) << index;
}

// Each index reaches its own field, named as the programs name it.
TEST(EepromImage, IndexesReachTheirOwnFields) {
  // Writes 100 plus the index into each field and collects the field addresses, so a repeated
  // table entry would show up as fewer than 37 distinct pointers.
  CEeprom image;
  std::set<const int32_t*> fields;
  for (int index = 0; index < kWordCount; ++index) {
    int32_t* field = WordAt(image, index);
    ASSERT_NE(field, nullptr);
    fields.insert(field);
    *field = 100 + index;
  }
  // Exactly 37 distinct addresses means that no two indexes reach the same field.
  EXPECT_EQ(fields.size(), static_cast<size_t>(kWordCount));
  // Pairs a field's value, read directly by member name, with its enum index and expected name.
  struct Named {
    int32_t value;
    Word index;
    const char* name;
  };
  // The values are copied after the loop has filled the image, and the sample touches every group
  // of words, from iType to iInfomation2, so a shifted table entry in any group fails here.
  for (const Named& n : {Named{image.iType, kType, "iType"}, Named{image.id2, kId2, "id2"},
                         Named{image.iMaxI1, kMaxI1, "iMaxI1"}, Named{image.iMaxV2Format, kMaxV2Format, "iMaxV2Format"},
                         Named{image.iDavI2Gain, kDavI2Gain, "iDavI2Gain"},
                         Named{image.iDacOVP1Offset, kDacOvp1Offset, "iDacOVP1Offset"},
                         Named{image.iI1Upper, kI1Upper, "iI1Upper"}, Named{image.iDacOVP2Gain, kDacOvp2Gain, "iDacOVP2Gain"},
                         Named{image.iV2Upper, kV2Upper, "iV2Upper"}, Named{image.iAdcV1Offset, kAdcV1Offset, "iAdcV1Offset"},
                         Named{image.iAdcI2Gain, kAdcI2Gain, "iAdcI2Gain"},
                         Named{image.iInfomation2, kInfomation2, "iInfomation2"}}) {
    // For example, iMaxI1 is index 4, so it must hold 104 if the table sends index 4 to that
    // field.
    EXPECT_EQ(n.value, 100 + n.index) << n.name;
    EXPECT_EQ(WordName(n.index), n.name);
  }
  // These are the indexes just outside each end of the range: both lookups must refuse them rather
  // than read past the table.
  for (int bad : {-1, kWordCount}) {
    EXPECT_EQ(WordAt(image, bad), nullptr);
    EXPECT_EQ(WordName(bad), "");
  }
}

// The per-channel indexes against the word table, channel by channel.
TEST(EepromImage, ChannelWords) {
  // Gives each channel the enum value that every per-channel function must return.
  struct Channel {
    int channel;
    Word id, maxV, maxI, formatV, formatI, dacVOffset, dacVGain, dacIOffset, dacIGain, ovpOffset, ovpGain, vUpper,
        iUpper, adcVOffset, adcVGain, adcIOffset, adcIGain, info;
  };
  // Both channels are listed in full, so the arithmetic in each function is checked against the
  // hand-written enum for channel 1 and channel 2.
  const Channel channels[] = {
      {1, kId1, kMaxV1, kMaxI1, kMaxV1Format, kMaxI1Format, kDavV1Offset, kDavV1Gain, kDavI1Offset, kDavI1Gain,
       kDacOvp1Offset, kDacOvp1Gain, kV1Upper, kI1Upper, kAdcV1Offset, kAdcV1Gain, kAdcI1Offset, kAdcI1Gain,
       kInfomation1},
      {2, kId2, kMaxV2, kMaxI2, kMaxV2Format, kMaxI2Format, kDavV2Offset, kDavV2Gain, kDavI2Offset, kDavI2Gain,
       kDacOvp2Offset, kDacOvp2Gain, kV2Upper, kI2Upper, kAdcV2Offset, kAdcV2Gain, kAdcI2Offset, kAdcI2Gain,
       kInfomation2},
  };
  for (const Channel& c : channels) {
    SCOPED_TRACE(c.channel);
    // For example, MaxVoltageWord(2) is 1 + 4 = 5, which is kMaxV2; OvpOffsetWord(2) is 15 + 8 =
    // 23, which is kDacOvp2Offset; and ModelInfoWord(1) is 35, which is kInfomation1.
    EXPECT_EQ(ModelIdWord(c.channel), c.id);
    EXPECT_EQ(MaxVoltageWord(c.channel), c.maxV);
    EXPECT_EQ(MaxCurrentWord(c.channel), c.maxI);
    EXPECT_EQ(VoltageFormatWord(c.channel), c.formatV);
    EXPECT_EQ(CurrentFormatWord(c.channel), c.formatI);
    EXPECT_EQ(DacVoltageOffsetWord(c.channel), c.dacVOffset);
    EXPECT_EQ(DacVoltageGainWord(c.channel), c.dacVGain);
    EXPECT_EQ(DacCurrentOffsetWord(c.channel), c.dacIOffset);
    EXPECT_EQ(DacCurrentGainWord(c.channel), c.dacIGain);
    EXPECT_EQ(OvpOffsetWord(c.channel), c.ovpOffset);
    EXPECT_EQ(OvpGainWord(c.channel), c.ovpGain);
    EXPECT_EQ(VoltageUpperWord(c.channel), c.vUpper);
    EXPECT_EQ(CurrentUpperWord(c.channel), c.iUpper);
    EXPECT_EQ(AdcVoltageOffsetWord(c.channel), c.adcVOffset);
    EXPECT_EQ(AdcVoltageGainWord(c.channel), c.adcVGain);
    EXPECT_EQ(AdcCurrentOffsetWord(c.channel), c.adcIOffset);
    EXPECT_EQ(AdcCurrentGainWord(c.channel), c.adcIGain);
    EXPECT_EQ(ModelInfoWord(c.channel), c.info);
  }
}

// ---------------------------------------------------------------- counts

TEST(EepromCounts, ScalesByFormatCode) {
  // These are the same decimal literals as kFormatScale, so exact double equality holds for the
  // fractional scales too.
  const double scales[] = {100000, 10000, 1000, 100, 10, 1, 0.1, 0.01, 0.001, 0.0001};
  for (int code = 0; code < kFormatCodes; ++code) EXPECT_EQ(FormatScale(code), scales[code]) << code;
  // Codes just below and just above the valid range give no scale.
  EXPECT_FALSE(FormatScale(-1));
  EXPECT_FALSE(FormatScale(10));
}

// Covers both steps of ToCount: the format lookup, then the rounding.
TEST(EepromCounts, ValuesRoundHalvesToEven) {
  struct Case {
    double value;
    int code;
    std::optional<int32_t> count;
  };
  // NaN and infinity reach RoundToWord's isfinite test after being scaled.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {36.0, 3, 3600},      // rated maximum
      {37.8, 3, 3780},      // an upper limit that is not exact in binary
      {1.575, 2, 1575},     // nor this one
      {18.9, 3, 1890},
      {2.5, 5, 2},          // halfway: to the even neighbour
      {3.5, 5, 4},
      {-2.5, 5, -2},
      {0.000025, 0, 2},     // 2.5 counts
      {25000, 9, 2},        // 2.5 counts through the smallest scale
      {-30, 3, -3000},      // a load's negative rating
      {0.0, 7, 0},
      {20.0, 10, std::nullopt},   // no such code
      {20.0, -1, std::nullopt},
      {nan, 3, std::nullopt},
      {inf, 3, std::nullopt},
      {30000.0, 0, std::nullopt},  // 3e9 counts do not fit in 32 bits
  };
  // The trace prints the value and code, so a failing row can be found among the sixteen cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " code " << c.code);
    // The comparison is between optionals, so each nullopt row passes only if ToCount refuses.
    EXPECT_EQ(ToCount(c.value, c.code), c.count);
  }
}

TEST(EepromCounts, RoundToWord) {
  // 32999.5 lies halfway and goes to the even 33000, while 32998.5 goes to the even 32998.
  EXPECT_EQ(RoundToWord(33000.0), 33000);
  EXPECT_EQ(RoundToWord(32999.5), 33000);
  EXPECT_EQ(RoundToWord(32998.5), 32998);
  // -0.5 rounds to negative zero, which casts to 0.
  EXPECT_EQ(RoundToWord(-0.5), 0);
  // Both int32_t limits are exactly representable in a double and must pass the range test; one
  // past the maximum must not.
  EXPECT_EQ(RoundToWord(2147483647.0), 2147483647);
  EXPECT_EQ(RoundToWord(-2147483648.0), -2147483648);
  EXPECT_FALSE(RoundToWord(2147483648.0));
  EXPECT_FALSE(RoundToWord(std::nan("")));
}

TEST(EepromCounts, BoardsKeepTheLowSixteenBits) {
  // 40000 is 0x9C40, which is at least 0x8000, so StoredWord returns 40000 - 65536 = -25536.
  EXPECT_EQ(StoredWord(40000), -25536);
  // 50000 and -15536 differ by 65536, so their low 16 bits are the same.
  EXPECT_EQ(StoredWord(50000), StoredWord(-15536));
  // 33000 - 65536 = -32536.
  EXPECT_EQ(StoredWord(33000), -32536);  // a DAC gain above 32767 reads back negative
  EXPECT_EQ(StoredWord(0x7FFF), 32767);
  // -1 masks to 0xFFFF, which sign-extends back to -1; 0x12345 loses its bit 16 and keeps 0x2345.
  EXPECT_EQ(StoredWord(-1), -1);
  EXPECT_EQ(StoredWord(0x12345), 0x2345);
}

}  // namespace
}  // namespace eeprom
