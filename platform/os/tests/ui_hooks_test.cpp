/*
 * Tests the os::ui hooks. MessageBox, ShellOpen and Beep call the hooks that InstallHooks put in
 * place. With empty Hooks they fall back to defaults that write to stderr, answer IdOk and open
 * nothing. TearDown installs empty Hooks so the next test starts with the defaults and with no
 * lambda that holds references to finished locals.
 */
#include "os/ui_hooks.h"

#include <gtest/gtest.h>

namespace {

namespace ui = os::ui;

class UiHooksTest : public ::testing::Test {
 protected:
  void TearDown() override { ui::InstallHooks({}); }
};

TEST_F(UiHooksTest, DefaultsReportOnStderr) {
  ::testing::internal::CaptureStderr();
  // The default answers IdOk even when the flags ask for Yes/No.
  EXPECT_EQ(ui::MessageBox("Cannot update ZELCFG.LOG file.", "ZelBase", ui::MbYesNo | ui::MbIconError), ui::IdOk);
  // The default opens nothing and returns false, but it prints the URL exactly as given.
  EXPECT_FALSE(ui::ShellOpen("https://example.invalid/help.html; rm -rf /"));
  ui::Beep();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZelBase"), std::string::npos);
  EXPECT_NE(err.find("Cannot update ZELCFG.LOG file."), std::string::npos);
  EXPECT_NE(err.find("https://example.invalid/help.html; rm -rf /"), std::string::npos);
}

TEST_F(UiHooksTest, InstalledHooksReplaceTheDefaults) {
  std::string seen;
  int beeps = 0;
  ui::Hooks hooks;
  hooks.messageBox = [&](const std::string& text, const std::string& caption, unsigned flags) {
    seen = caption + "|" + text + "|" + std::to_string(flags);
    return int(ui::IdNo);
  };
  hooks.beep = [&] { ++beeps; };
  hooks.shellOpen = [&](const std::string& url) { return url == "mailto:service@example.invalid"; };
  ui::InstallHooks(hooks);

  EXPECT_EQ(ui::MessageBox("Save?", "wRmcConf", ui::MbYesNo), ui::IdNo);
  // The flags reach the hook unchanged; here MbYesNo arrives as 4.
  EXPECT_EQ(seen, "wRmcConf|Save?|4");
  ui::Beep();
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(ui::ShellOpen("mailto:service@example.invalid"));

  // Installing returns what was there, so a host can chain or restore.
  ui::Hooks previous = ui::InstallHooks({});
  // previous holds the hooks installed above, so its messageBox is set.
  EXPECT_TRUE(previous.messageBox);
  ::testing::internal::CaptureStderr();
  // Once empty hooks are back, the two-argument call gets the default answer; stderr is captured
  // only to keep the output quiet.
  EXPECT_EQ(ui::MessageBox("x", "y"), ui::IdOk);
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
