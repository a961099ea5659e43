// The Instrument Options model against the simulated controller, through the
// VISA C layer (resource list), VISA COM (identity check) and the wRmcCommon
// server (DevName), as the utility programs run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "instrument_options/device_options_dev_name.h"
#include "instrument_state/line_sync.h"
#include "instrument_state/selection_record.h"
#include "instrument_options/manual_mode_setting.h"
#include "instrument_options/options_model.h"
#include "instrument_options/visa_com_session.h"
#include "instrument_options/visa_resource_finder.h"
#include "os/registry.h"
#include "program_fixture.h"
#include "sim/in_process.h"
#include "sim/server.h"
#include "visa/visa.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace options {
namespace {

class SimulatedControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(program_.Start());
    devName_ = std::make_unique<DeviceOptionsDevName>(program_.deviceOptions);
    model_ = std::make_unique<OptionsModel>(finder_, opener_, *devName_);
  }
  void TearDown() override { program_.Stop(); }

  // What the controller received, as one text.
  static std::string Received() {
    std::string bytes;
    for (const sim::LogEntry& entry : sim::InProcess::Controller().Log()) {
      if (entry.kind == sim::LogEntry::Kind::Received) bytes += entry.bytes;
    }
    return bytes;
  }

  static std::optional<os::reg::Value> StoredDevName() {
    return os::reg::GetValue(os::reg::Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, "DevName");
  }

  testing::ProgramSurroundings program_;
  VisaResourceFinder finder_;
  VisaComSessionOpener opener_;
  std::unique_ptr<DeviceOptionsDevName> devName_;
  std::unique_ptr<OptionsModel> model_;
};

TEST_F(SimulatedControllerTest, ResourceListHoldsTheSimulatedControllerAndDevNameIsPreselected) {
  model_->Load();
  const auto& found = model_->Resources();
  for (const char* name : {sim::InProcess::kGpibResource, sim::InProcess::kSerialResource,
                           sim::InProcess::kUsbResource}) {
    EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
  }
  for (const std::string& name : found) EXPECT_EQ(name.find(' '), std::string::npos) << name;
  EXPECT_EQ(model_->DeviceText(), "GPIB0::1::INSTR");  // not listed, still the text
}

class IdentityCheck : public SimulatedControllerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IdentityCheck, ShowsTheControllersReplyToIdn) {
  const std::string expected = *sim::InProcess::Controller().Execute("IDN?");
  sim::InProcess::Controller().ClearLog();
  model_->SetDeviceText(GetParam());
  model_->CheckInstrumentId();
  EXPECT_EQ(Received(), "IDN?\r\n");
  // The reply as it came, up to the line feed that ends the read.
  EXPECT_EQ(model_->IdnResponse().substr(0, expected.size()), expected) << model_->IdnResponse();
  EXPECT_LE(model_->IdnResponse().size(), 72u);
}

INSTANTIATE_TEST_SUITE_P(SerialAndGpib, IdentityCheck,
                         ::testing::Values(sim::InProcess::kSerialResource, sim::InProcess::kGpibResource));

// The real serial and socket code paths, against the model served on a
// pseudo-terminal and a TCP port of 127.0.0.1.
TEST_F(SimulatedControllerTest, ChecksOverThePseudoTerminalAndTheTcpPort) {
  auto served = std::make_shared<sim::Controller>();
  sim::ServerOptions serve;
  serve.tcp = true;
  sim::Server server(served, serve);
  const std::string expected = *served->Execute("IDN?");
  for (const std::string& resource : {server.SerialResource(), server.TcpResource()}) {
    served->ClearLog();
    model_->SetDeviceText(resource);
    model_->CheckInstrumentId();
    EXPECT_EQ(model_->IdnResponse().substr(0, expected.size()), expected) << resource << ": " << model_->IdnResponse();
    EXPECT_EQ(served->ReceivedBytes(), "IDN?\r\n") << resource;
  }
}

// Another client's query failed and its reply comes late, on a line the
// check shares: the check catches up first, shows the controller's identity,
// not that reply, and leaves the line in step for the other clients.
TEST_F(SimulatedControllerTest, CheckAfterAnotherClientsFailedQueryShowsTheIdentity) {
  auto served = std::make_shared<sim::Controller>();
  sim::Server server(served, sim::ServerOptions{});
  const std::string expected = *served->Execute("IDN?");
  instrument::LineSync line = instrument::LineSync::ForLine(instrument::SelectionKey(server.SerialResource()), instrument::LineKind::Shared);
  served->InjectFault(sim::Fault::StaleReply(std::chrono::milliseconds(300), "VSET?"));
  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_GE(viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_GE(viOpen(rm, server.SerialResource().c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  const char query[] = "VSET?\n";
  ViUInt32 written = 0;
  ASSERT_GE(viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &written), VI_SUCCESS);
  viClose(rm);
  line.MarkOutOfStep();  // as that client's time-out left it

  model_->SetDeviceText(server.SerialResource());
  model_->CheckInstrumentId();
  EXPECT_EQ(model_->IdnResponse().substr(0, expected.size()), expected) << model_->IdnResponse();
  EXPECT_TRUE(line.InStep());
}

// Another maker's instrument on a line another client keeps open: each check
// shows its answer as it came, the second as the first (a reply that only
// fails the controller's model check leaves the line in step).
TEST_F(SimulatedControllerTest, AnotherMakersInstrumentShowsItsAnswerEachTime) {
  auto served = std::make_shared<sim::Controller>();
  sim::Server server(served, sim::ServerOptions{});
  for (const char* query : {"IDN?", "*IDN?"}) {
    sim::Fault foreign = sim::Fault::Garbage(query, -1);
    foreign.garbage = "ACME,PSU-1";
    served->InjectFault(foreign);
  }
  const instrument::LineSync keeper =
      instrument::LineSync::ForLine(instrument::SelectionKey(server.SerialResource()), instrument::LineKind::Shared);
  model_->SetDeviceText(server.SerialResource());
  for (int check = 0; check < 2; ++check) {
    const auto start = std::chrono::steady_clock::now();
    model_->CheckInstrumentId();
    EXPECT_EQ(model_->IdnResponse(), "ACME,PSU-1\r\n") << "check " << check;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "check " << check;
  }
}

TEST_F(SimulatedControllerTest, ReplyLongerThan72CharactersIsCut) {
  sim::Fault longReply = sim::Fault::Garbage("IDN");
  longReply.garbage = std::string(60, 'A') + std::string(40, 'B');
  sim::InProcess::Controller().InjectFault(longReply);
  model_->SetDeviceText(sim::InProcess::kGpibResource);
  model_->CheckInstrumentId();
  EXPECT_EQ(model_->IdnResponse(), std::string(60, 'A') + std::string(12, 'B'));
}

TEST_F(SimulatedControllerTest, FailuresShowTheLibrarysDescription) {
  model_->SetDeviceText("GPIB9::30::INSTR");
  model_->CheckInstrumentId();
  EXPECT_FALSE(model_->IdnResponse().empty());

  sim::InProcess::Controller().InjectFault(sim::Fault::NoReply("IDN"));
  model_->SetDeviceText(sim::InProcess::kSerialResource);
  model_->CheckInstrumentId();
  EXPECT_FALSE(model_->IdnResponse().empty());
  EXPECT_EQ(model_->IdnResponse().find("RMC"), std::string::npos) << model_->IdnResponse();
}

TEST_F(SimulatedControllerTest, OkStoresDevNameWhenTheProgramsObjectGoesAway) {
  model_->Load();
  model_->SetDeviceText(sim::InProcess::kSerialResource);
  model_->Ok();
  EXPECT_EQ(model_->Tag(), "1");
  EXPECT_FALSE(StoredDevName().has_value());
  model_.reset();
  devName_.reset();
  program_.deviceOptions.Reset();
  EXPECT_EQ(StoredDevName()->text, sim::InProcess::kSerialResource);
}

TEST_F(SimulatedControllerTest, CalibrationOkReadsTheSuffixFromTheSettingNextToDevName) {
  EXPECT_EQ(ReadManualModeSuffix(), ";QUILLFEN");
  bool autoMode = true;
  model_->UseCalibrationOk(autoMode, ReadManualModeSuffix);
  model_->Load();

  model_->SetDeviceText("SIM0::GPIB::INSTR;QUILLFEN");
  model_->Ok();
  EXPECT_FALSE(autoMode);

  ASSERT_TRUE(os::reg::SetValue(os::reg::Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey,
                                kManualModeSuffixValue, os::reg::Value::String("#SERVICE")));
  model_->Ok();  // the same text is now an ordinary name
  EXPECT_TRUE(autoMode);
  model_->SetDeviceText("SIM0::GPIB::INSTR#SERVICE");
  model_->Ok();
  EXPECT_FALSE(autoMode);

  model_.reset();
  devName_.reset();
  program_.deviceOptions.Reset();
  EXPECT_EQ(StoredDevName()->text, "SIM0::GPIB::INSTR;QUILLFEN");
}

TEST_F(SimulatedControllerTest, OtherProgramsStoreASuffixedNameUnchanged) {
  model_->SetDeviceText("SIM0::GPIB::INSTR;QUILLFEN");
  model_->Ok();
  std::string name;
  program_.deviceOptions->get_DevName(&name);
  EXPECT_EQ(name, "SIM0::GPIB::INSTR;QUILLFEN");
}

}  // namespace
}  // namespace options
