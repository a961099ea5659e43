// Option strings, the configuration store's reading and channel names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ivibase/driver_config.h"
#include "ivibase/ivi_status.h"

namespace ivicom {
namespace {

struct OptionCase {
  const char* text;
  HRESULT result;
  DriverOptions expected;  // the options after the parse, from the defaults
};

DriverOptions With(void (*change)(DriverOptions&)) {
  DriverOptions options;
  change(options);
  return options;
}

TEST(OptionString, Cases) {
  const DriverOptions defaults;
  const OptionCase cases[] = {
      {"", S_OK, defaults},
      {"Simulate=true, DriverSetup=HashCode:FFFF", S_OK, With([](DriverOptions& o) {
         o.Simulate = true;
         o.DriverSetup = "HashCode:FFFF";
       })},
      {"simulate = VI_TRUE", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      {"driversetup=hashcode:ff", S_OK, With([](DriverOptions& o) { o.DriverSetup = "hashcode:ff"; })},
      {"Cache=0,Cache=1", S_OK, defaults},
      {"RangeCheck=FALSE,QueryInstrStatus=1,Cache=vi_false,RecordCoercions=True,InterchangeCheck=0", S_OK,
       With([](DriverOptions& o) {
         o.RangeCheck = false;
         o.QueryInstrStatus = true;
         o.Cache = false;
         o.RecordCoercions = true;
       })},
      {",,Simulate=1,, ,", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      {"==Simulate=1", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      {"Simulate=1=0", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      // Everything after the keyword keeps its case, so a flag behind it still
      // compares without case.
      {"DriverSetup=Mixed Case , simulate=True", S_OK, With([](DriverOptions& o) {
         o.Simulate = true;
         o.DriverSetup = "Mixed Case";
       })},
      {"\tCache\t=\t0\t", S_OK, With([](DriverOptions& o) { o.Cache = false; })},
      {"Simulate", E_IVI_MISSING_OPTION_VALUE, defaults},
      {"=", E_IVI_MISSING_OPTION_NAME, defaults},
      {" =1", E_IVI_MISSING_OPTION_NAME, defaults},
      {"Cache=  ", E_IVI_MISSING_OPTION_VALUE, defaults},
      {"Simulate=yes", E_IVI_BAD_OPTION_VALUE, defaults},
      {"Timeout=10", E_IVI_BAD_OPTION_NAME, defaults},
      // Every option is split before any applies; applying stops at the first error.
      {"Simulate=1,Cache", E_IVI_MISSING_OPTION_VALUE, defaults},
      {"Simulate=1,Timeout=10,Cache=0", E_IVI_BAD_OPTION_NAME, With([](DriverOptions& o) { o.Simulate = true; })},
  };
  for (const OptionCase& c : cases) {
    DriverOptions options;
    EXPECT_EQ(ParseOptionString(c.text, options), c.result) << c.text;
    EXPECT_EQ(options, c.expected) << c.text;
  }
}

TEST(OptionString, NoStringChangesNothing) {
  DriverOptions options;
  options.Simulate = true;
  EXPECT_EQ(ParseOptionString(std::nullopt, options), S_OK);
  EXPECT_TRUE(options.Simulate);
}

TEST(OptionString, LongStringsAndManyOptions) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Cache=0,";
  const std::string setup(1000, 'x');
  text += "Cache=1,DriverSetup=" + setup;
  DriverOptions options;
  EXPECT_EQ(ParseOptionString(text, options), S_OK);
  EXPECT_TRUE(options.Cache);
  EXPECT_EQ(options.DriverSetup, setup);
}

}  // namespace
}  // namespace ivicom
