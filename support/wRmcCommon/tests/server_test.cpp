// The wRmcCommon server as the utility programs use it: created through the COM
// runtime by ProgID, called through its interfaces and by DISPID. No Qt program
// runs here, so the boxes come out as text on stderr.
#include <gtest/gtest.h>

#include <string>

#include "com/activation.h"
#include "com/dispatch.h"
#include "fixture_folders.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "os/ui_hooks.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace wrmccommon {
namespace {

using com::ComPtr;

// Each test gets its own COM initialisation, starts with no settings key, and counts beeps through
// a replaced beep hook.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(coInit_.Result()));
    // Start without our settings, whatever the copied registry holds.
    os::reg::DeleteKey(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey);
    os::ui::Hooks hooks;
    hooks.beep = [this] { ++beeps_; };
    previousHooks_ = os::ui::InstallHooks(hooks);
  }
  void TearDown() override { os::ui::InstallHooks(previousHooks_); }

  // Each call creates a new object by ProgID. EXPECT is used rather than ASSERT because the helper
  // returns a value.
  ComPtr<ICommonMsgBox> MsgBox() {
    ComPtr<ICommonMsgBox> box;
    EXPECT_EQ(com::CreateInstance(kProgIdCommonMsgBox, box), S_OK);
    return box;
  }
  ComPtr<IDeviceOptions> NewDeviceOptions() {
    ComPtr<IDeviceOptions> options;
    EXPECT_EQ(com::CreateInstance(kProgIdDeviceOptions, options), S_OK);
    return options;
  }
  static std::string DevNameOf(IDeviceOptions* options) {
    // The "unset" starting value shows whether get_DevName wrote anything at all.
    std::string name = "unset";
    EXPECT_EQ(options->get_DevName(&name), S_OK);
    return name;
  }
  static std::optional<os::reg::Value> StoredDevName() {
    return os::reg::GetValue(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey, "DevName");
  }

  // Declared first, root_ outlives coInit_, so COM shuts down before the copied state is removed.
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize coInit_;
  os::ui::Hooks previousHooks_;
  int beeps_ = 0;
};

TEST_F(ServerTest, ClassesAreRegisteredUnderBothProgIdsWithTheirClassIds) {
  struct Case {
    const char* progId;
    CLSID clsid;
  };
  // Each class is checked under its plain ProgID and under its ".1" form.
  for (const Case& c : {Case{"WRmcCommon.AboutBox", CLSID_CommonMsgBox},
                        Case{"WRmcCommon.AboutBox.1", CLSID_CommonMsgBox},
                        Case{"WRmcCommon.DeviceOptions", CLSID_DeviceOptions},
                        Case{"WRmcCommon.DeviceOptions.1", CLSID_DeviceOptions}}) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK) << c.progId;
    EXPECT_EQ(clsid, c.clsid) << c.progId;
  }
  ComPtr<ICommonMsgBox> box;
  EXPECT_EQ(com::CreateInstance(CLSID_CommonMsgBox, box), S_OK);
  ComPtr<IDeviceOptions> options;
  EXPECT_EQ(com::CreateInstance(CLSID_DeviceOptions, options), S_OK);
  // The two classes are separate: the message box does not answer for IDeviceOptions.
  EXPECT_EQ(box.As<IDeviceOptions>(), nullptr);
}

// ---------------------------------------------------------------- error box

TEST_F(ServerTest, ErrorBoxBeepsOnceAndShowsTheCodeLineAboveTheText) {
  int32_t result = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MsgBox()->ShowErrorBox(-5, "Cannot update ZELCFG.LOG file.", &result), S_OK);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(beeps_, 1);
  // With no Qt program in the process, the box is written to stderr and the result is
  // kBoxNotShown.
  EXPECT_EQ(result, kBoxNotShown);  // no screen here
  const auto codeLine = shown.find("App Error Code: -5\n");
  ASSERT_NE(codeLine, std::string::npos) << shown;
  // The message is searched for only after the code line, which checks that it comes below it.
  EXPECT_NE(shown.find("Cannot update ZELCFG.LOG file.", codeLine), std::string::npos) << shown;
  EXPECT_NE(shown.find("RMC7300 Utilities Application Error Message"), std::string::npos) << shown;
}

TEST_F(ServerTest, ErrorBoxWithoutTextShowsNothingAndLeavesTheResultAlone) {
  // The sentinel 42 has to survive, because an empty message returns S_FALSE before writing the
  // result.
  int32_t result = 42;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MsgBox()->ShowErrorBox(3107, "", &result), S_FALSE);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(beeps_, 0);
  EXPECT_EQ(result, 42);
}

TEST_F(ServerTest, ErrorBoxByDispid) {
  ComPtr<IDispatch> disp = MsgBox().As<IDispatch>();
  ASSERT_TRUE(disp);
  com::Variant result;
  ::testing::internal::CaptureStderr();
  // The arguments go in interface order: first the code, then the message.
  EXPECT_EQ(com::InvokeByDispid(disp.Get(), dispid::CommonMsgBox::ShowErrorBox, DISPATCH_METHOD,
                                {com::Variant(3120), com::Variant(std::string("Control Board type mismach."))},
                                &result),
            S_OK);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("App Error Code: 3120"), std::string::npos) << shown;
  EXPECT_EQ(result.GetI4(), kBoxNotShown);
  DISPID id = 0;
  // The lowercase name still resolves, so name lookup ignores case.
  EXPECT_EQ(com::GetIdOfName(disp.Get(), "showerrorbox", &id), S_OK);
  EXPECT_EQ(id, dispid::CommonMsgBox::ShowErrorBox);
}

// ---------------------------------------------------------------- About box

TEST_F(ServerTest, AboutBoxListsTheSameFilesWithAndWithoutTrailingSlash) {
  testing::FixtureFolders folders;
  const std::string programs = folders.Programs().string();
  std::string shown[2];
  int32_t result[2] = {0, 0};
  const std::string paths[2] = {programs, programs + "/"};
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MsgBox()->ShowAboutBox(paths[i], &result[i]), S_OK);
    shown[i] = ::testing::internal::GetCapturedStderr();
  }
  // Both spellings of the folder must give exactly the same output.
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(result[0], kBoxNotShown);
  // Each row is written as file, product and version separated by tabs; a missing file shows "-"
  // in both cells.
  EXPECT_NE(shown[0].find("wRmcConf\t" + std::string(testing::kProgramProduct) + "\t" + testing::kProgramVersion),
            std::string::npos)
      << shown[0];
  EXPECT_NE(shown[0].find("wRmcNode\t-\t-"), std::string::npos) << shown[0];
  // Only the error box beeps, never the About box.
  EXPECT_EQ(beeps_, 0);
}

TEST_F(ServerTest, AboutBoxWithoutFolderShowsNothing) {
  int32_t result = 42;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MsgBox()->ShowAboutBox("", &result), S_FALSE);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(result, 42);
}

// ---------------------------------------------------------------- DevName

TEST_F(ServerTest, DevNameDefaultsToGpibBoardZeroAddressOne) {
  EXPECT_EQ(DevNameOf(NewDeviceOptions().Get()), "GPIB0::1::INSTR");
  EXPECT_FALSE(StoredDevName().has_value());  // an unchanged default is not written
}

TEST_F(ServerTest, DevNamePutIsStoredWhenTheObjectGoesAway) {
  ComPtr<IDeviceOptions> first = NewDeviceOptions();
  ComPtr<IDeviceOptions> second = NewDeviceOptions();
  EXPECT_EQ(first->put_DevName("ASRL/dev/ttyUSB0::INSTR"), S_OK);
  EXPECT_EQ(DevNameOf(first.Get()), "ASRL/dev/ttyUSB0::INSTR");
  // A put stays inside the object until the object is destroyed.
  EXPECT_FALSE(StoredDevName().has_value());  // kept in the object only

  first.Reset();
  EXPECT_EQ(StoredDevName()->text, "ASRL/dev/ttyUSB0::INSTR");
  // second loaded the default before first was released and does not reload it.
  EXPECT_EQ(DevNameOf(second.Get()), "GPIB0::1::INSTR");  // created before the release
  EXPECT_EQ(DevNameOf(NewDeviceOptions().Get()), "ASRL/dev/ttyUSB0::INSTR");
}

// The wizard stores a newer name. The checker then sets the same name it read, so it is unchanged
// and its release writes nothing over the wizard's name.
TEST_F(ServerTest, AnUnchangedObjectReleasedLaterDoesNotOverwriteANewerName) {
  ASSERT_TRUE(os::reg::SetValue(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey, "DevName",
                                os::reg::Value::String("GPIB0::5::INSTR")));
  ComPtr<IDeviceOptions> wizard = NewDeviceOptions();
  ComPtr<IDeviceOptions> checker = NewDeviceOptions();
  wizard->put_DevName("SIM0::ASRL::INSTR");
  wizard.Reset();
  checker->put_DevName("GPIB0::5::INSTR");  // the same name it read
  checker.Reset();
  EXPECT_EQ(StoredDevName()->text, "SIM0::ASRL::INSTR");
}

TEST_F(ServerTest, DevNameByDispatchNameAndDispid) {
  ComPtr<IDispatch> disp = NewDeviceOptions().As<IDispatch>();
  ASSERT_TRUE(disp);
  // The property is set through a lowercase name and read back by DISPID.
  EXPECT_EQ(com::PutProperty(disp.Get(), "devname", com::Variant(std::string("GPIB1::9::INSTR"))), S_OK);
  com::Variant value;
  EXPECT_EQ(com::InvokeByDispid(disp.Get(), dispid::DeviceOptions::DevName, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(value.GetString(), "GPIB1::9::INSTR");
  disp.Reset();
  EXPECT_EQ(StoredDevName()->text, "GPIB1::9::INSTR");
}

TEST_F(ServerTest, EmptyNameIsGivenOutEmptyAndStoredEmpty) {
  ComPtr<IDeviceOptions> options = NewDeviceOptions();
  // An empty name is kept and stored empty; it is not replaced by the default.
  options->put_DevName("");
  EXPECT_EQ(DevNameOf(options.Get()), "");
  options.Reset();
  EXPECT_EQ(StoredDevName()->text, "");
  EXPECT_EQ(DevNameOf(NewDeviceOptions().Get()), "");
}

}  // namespace
}  // namespace wrmccommon
