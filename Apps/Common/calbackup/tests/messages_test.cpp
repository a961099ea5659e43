// The shared message list: the texts the programs show, and the codes that
// have none.
#include <gtest/gtest.h>

#include "calbackup/messages.h"

namespace calbackup {
namespace {

TEST(MessageList, TextsAndGaps) {
  struct Case {
    int32_t code;
    std::string_view text;
  };
  const Case cases[] = {
      {3101, "An invalid data is entered."},
      {3104, "The measurement value is invalid.  Enter a valid value again."},
      {3107, "No Control Board is installed in this Node Address."},
      {3111, "There is no information about the power supply."},
      {3120, "Control Board type mismach."},
      {3121, "File not found."},
      {3106, ""},
      {3112, ""},  // the manual DAC dialog's numbers carry their own texts
      {3113, ""},
      {3100, ""},
      {3122, ""},
      {0, ""},
      {-3101, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetErrMsg(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace calbackup
