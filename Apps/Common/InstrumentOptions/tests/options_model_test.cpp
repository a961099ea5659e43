/*
 * Tests OptionsModel alone over the fakes. The cases cover loading the list and DevName, and the
 * order of the identity check's steps for each interface type. They also cover the 72-character
 * cut and a failure at each step shown as text without Close. The rest cover which OK and Cancel
 * paths write DevName or change the calibration auto-mode flag. Each test starts with a store
 * holding a TCPIP name that is not in the finder's list.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "instrument_options/options_model.h"

namespace options {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;
using testing::FakeDevNameStore;
using testing::FakeFinder;
using testing::FakeOpener;
using testing::MockSession;

class OptionsModelTest : public ::testing::Test {
 protected:
  OptionsModelTest() {
    finder.resources = {"GPIB0::5::INSTR", "ASRL1::INSTR"};
    store.name = "TCPIP0::10.0.0.7::5025::SOCKET";
  }

  // A session on `resource` reporting `interfaceType`, answering `reply`.
  NiceMock<MockSession>& AddSession(const std::string& resource, int interfaceType, const std::string& reply) {
    // NiceMock lets calls with no expectation pass silently, and a test expects only the steps it
    // checks.
    auto session = std::make_unique<NiceMock<MockSession>>();
    // The reference stays valid after the move into the map, because only the pointer moves, so
    // tests can set expectations before the model opens the session.
    auto& ref = *session;
    ON_CALL(ref, HardwareInterfaceType()).WillByDefault(Return(interfaceType));
    ON_CALL(ref, ReadString(_)).WillByDefault(Return(reply));
    opener.sessions[resource] = std::move(session);
    return ref;
  }

  FakeFinder finder;
  FakeOpener opener;
  FakeDevNameStore store;
  OptionsModel model{finder, opener, store};
};

TEST_F(OptionsModelTest, LoadListsTheResourcesAndPreselectsDevNameEvenWhenNotListed) {
  model.Load();
  EXPECT_EQ(model.Resources(), finder.resources);
  EXPECT_EQ(model.DeviceText(), "TCPIP0::10.0.0.7::5025::SOCKET");
  // The tag stays empty until OK or Cancel runs.
  EXPECT_EQ(model.Tag(), "");
}

TEST_F(OptionsModelTest, LoadWithNothingFoundKeepsDevNameAsText) {
  finder.resources.clear();
  model.Load();
  EXPECT_TRUE(model.Resources().empty());
  EXPECT_EQ(model.DeviceText(), store.name);
}

TEST_F(OptionsModelTest, SerialResourceGetsTheControllerFramingBeforeTheQuery) {
  auto& session = AddSession("ASRL1::INSTR", kInterfaceSerial, "RMC7330 V1.20\r\n");
  {
    // InSequence orders these expectations, each once: interface read, serial settings,
    // termination, write, read, then close.
    InSequence order;
    EXPECT_CALL(session, HardwareInterfaceType());
    EXPECT_CALL(session, ApplySerialSettings(SerialSettings{19200, 8, 10, 1}));
    EXPECT_CALL(session, EnableTerminationCharacter());
    EXPECT_CALL(session, WriteString("IDN?\r\n"));
    // The read asks for at most 72 characters, the same count the reply is cut to.
    EXPECT_CALL(session, ReadString(72));
    EXPECT_CALL(session, Close());
  }
  model.SetDeviceText("ASRL1::INSTR");
  model.CheckInstrumentId();
  // The line ending stays; the model shortens the reply but trims nothing.
  EXPECT_EQ(model.IdnResponse(), "RMC7330 V1.20\r\n");
}

class NonSerialInterface : public OptionsModelTest, public ::testing::WithParamInterface<int> {};

// Runs once with the GPIB type and once with the USB type; neither gets serial settings.
TEST_P(NonSerialInterface, GetsNoSerialSettings) {
  auto& session = AddSession("GPIB0::5::INSTR", GetParam(), "RMC7310\r\n");
  EXPECT_CALL(session, ApplySerialSettings(_)).Times(0);
  EXPECT_CALL(session, WriteString("IDN?\r\n"));
  EXPECT_CALL(session, Close());
  model.SetDeviceText("GPIB0::5::INSTR");
  model.CheckInstrumentId();
  EXPECT_EQ(model.IdnResponse(), "RMC7310\r\n");
}

INSTANTIATE_TEST_SUITE_P(GpibAndUsb, NonSerialInterface, ::testing::Values(kInterfaceGpib, kInterfaceUsb));

TEST_F(OptionsModelTest, ReplyLongerThan72CharactersIsCut) {
  const std::string longReply(100, 'x');
  AddSession("GPIB0::5::INSTR", kInterfaceGpib, longReply);
  model.SetDeviceText("GPIB0::5::INSTR");
  model.CheckInstrumentId();
  // 100 characters come in and the first 72 are kept.
  EXPECT_EQ(model.IdnResponse(), longReply.substr(0, 72));
}

// No session is registered under this name, so the fake opener throws. The text stays as typed and
// the tag stays empty.
TEST_F(OptionsModelTest, UnknownResourceShowsTheOpenFailure) {
  model.Load();
  model.SetDeviceText("GPIB7::30::INSTR");
  model.CheckInstrumentId();
  EXPECT_EQ(model.IdnResponse(), "Insufficient location information.");
  EXPECT_EQ(model.DeviceText(), "GPIB7::30::INSTR");
  EXPECT_EQ(model.Tag(), "");
}

// Each step of the check failing in turn: its description is shown and the
// session is released without Close.
enum class FailingStep { InterfaceType, SerialSettings, TermChar, Write, Read };

class FailingCheck : public OptionsModelTest, public ::testing::WithParamInterface<FailingStep> {};

// Each run throws from a single step, and the catch in CheckInstrumentId skips the rest of the
// check, Close included.
TEST_P(FailingCheck, ShowsTheDescriptionAndSkipsClose) {
  auto& session = AddSession("ASRL1::INSTR", kInterfaceSerial, "unused");
  const auto failure = Throw(SessionError("Timeout expired before operation completed."));
  switch (GetParam()) {
    case FailingStep::InterfaceType: EXPECT_CALL(session, HardwareInterfaceType()).WillOnce(failure); break;
    case FailingStep::SerialSettings: EXPECT_CALL(session, ApplySerialSettings(_)).WillOnce(failure); break;
    case FailingStep::TermChar: EXPECT_CALL(session, EnableTerminationCharacter()).WillOnce(failure); break;
    case FailingStep::Write: EXPECT_CALL(session, WriteString(_)).WillOnce(failure); break;
    case FailingStep::Read: EXPECT_CALL(session, ReadString(_)).WillOnce(failure); break;
  }
  EXPECT_CALL(session, Close()).Times(0);
  model.SetDeviceText("ASRL1::INSTR");
  model.CheckInstrumentId();
  EXPECT_EQ(model.IdnResponse(), "Timeout expired before operation completed.");
}

INSTANTIATE_TEST_SUITE_P(EveryStep, FailingCheck,
                         ::testing::Values(FailingStep::InterfaceType, FailingStep::SerialSettings,
                                           FailingStep::TermChar, FailingStep::Write, FailingStep::Read));

TEST_F(OptionsModelTest, OkStoresTheTextUnchecked) {
  // With no calibration flag set, OK stores any text: empty, not a resource, or ending in the
  // suffix.
  for (const std::string text : {"GPIB0::5::INSTR", "not a resource", "", "ASRL1::INSTR;QUILLFEN"}) {
    model.SetDeviceText(text);
    model.Ok();
    EXPECT_EQ(store.name, text);
    EXPECT_EQ(model.Tag(), "1");
  }
}

TEST_F(OptionsModelTest, CancelLeavesDevNameAlone) {
  model.Load();
  model.SetDeviceText("GPIB0::5::INSTR");
  model.Cancel();
  EXPECT_EQ(model.Tag(), "2");
  // Cancel tags "2" and writes nothing, not even after Load.
  EXPECT_EQ(store.writes, 0);
}

// Counts suffix reads, so a test can see that OK reads the setting at every call.
class CalibrationOkTest : public OptionsModelTest {
 protected:
  CalibrationOkTest() {
    model.UseCalibrationOk(autoMode, [this] {
      ++suffixReads;
      return suffix;
    });
  }
  bool autoMode = true;
  std::string suffix = ";QUILLFEN";
  int suffixReads = 0;
};

// The first OK keeps the stored name and writes nothing. The second, with the plain name, stores
// it and sets auto mode back to true.
TEST_F(CalibrationOkTest, SuffixTurnsManualModeOnAndKeepsDevNameThenPlainNameTurnsItOff) {
  model.SetDeviceText("GPIB0::5::INSTR;QUILLFEN");
  model.Ok();
  EXPECT_FALSE(autoMode);
  EXPECT_EQ(store.name, "TCPIP0::10.0.0.7::5025::SOCKET");
  EXPECT_EQ(store.writes, 0);
  EXPECT_EQ(model.Tag(), "1");

  model.SetDeviceText("GPIB0::5::INSTR");
  model.Ok();
  EXPECT_TRUE(autoMode);
  EXPECT_EQ(store.name, "GPIB0::5::INSTR");
  EXPECT_EQ(suffixReads, 2);  // read anew at each OK
}

TEST_F(CalibrationOkTest, OnlyAnExactTrailingSuffixMatches) {
  struct Case {
    const char* text;
    bool manual;
  };
  // Matching is exact and case-sensitive at the very end. A trailing space, text after the suffix,
  // a missing or lowercase part, or empty text all count as plain names; the bare suffix alone is
  // manual.
  for (const Case& c : {Case{";QUILLFEN", true}, Case{"X;QUILLFEN", true}, Case{";QUILLFE", false},
                        Case{"QUILLFEN", false}, Case{";quillfen", false}, Case{"X;QUILLFEN ", false},
                        Case{";QUILLFEN;x", false}, Case{"", false}}) {
    autoMode = !c.manual;
    model.SetDeviceText(c.text);
    model.Ok();
    EXPECT_EQ(autoMode, !c.manual) << c.text;
  }
}

TEST_F(CalibrationOkTest, SuffixComesFromTheSetting) {
  // The lambda returns the member's current value, so changing it changes what counts as manual at
  // the next OK.
  suffix = "#MANUAL";
  model.SetDeviceText("GPIB0::5::INSTR;QUILLFEN");
  model.Ok();
  EXPECT_TRUE(autoMode);
  EXPECT_EQ(store.name, "GPIB0::5::INSTR;QUILLFEN");

  model.SetDeviceText("GPIB0::5::INSTR#MANUAL");
  model.Ok();
  EXPECT_FALSE(autoMode);

  suffix = "";  // an empty setting switches the hidden mode off
  // The text is unchanged, and with the empty suffix it is stored as a plain name.
  model.Ok();
  EXPECT_TRUE(autoMode);
  EXPECT_EQ(store.name, "GPIB0::5::INSTR#MANUAL");
}

TEST(EndsInManualModeSuffix, NeedsANonEmptySuffixAtTheEnd) {
  EXPECT_TRUE(EndsInManualModeSuffix("a;QUILLFEN", ";QUILLFEN"));
  EXPECT_FALSE(EndsInManualModeSuffix(";QUILLFE", ";QUILLFEN"));
  // An empty suffix matches nothing, even though every string ends with "".
  EXPECT_FALSE(EndsInManualModeSuffix("anything", ""));
}

}  // namespace
}  // namespace options
