// Service-request polling as a host sees it: the control created by ProgID,
// its timers driven by a fake clock, the simulated controller's status byte
// set by the test, SRQ received by a connected event sink.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "com/errorinfo.h"
#include "host_fixture.h"

namespace rmc7300::testing {
namespace {

using namespace std::chrono_literals;
using com::ComPtr;

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::Registry));

class SrqTest : public HostTest {
 public:
  void SetUp() override {
    HostTest::SetUp();
    control_ = NewControl();
    ASSERT_TRUE(control_);
    sink_ = com::MakeObject<EventSink>();
    ASSERT_NE(Advise(control_.Get(), _IRmc7300Events::kIid, sink_.Get()), 0u);
  }
  void TearDown() override {
    control_.Reset();
    HostTest::TearDown();
  }

  void ConnectClean(const SimResource& resource) {
    ASSERT_EQ(control_->Connect(resource.name), S_OK);
    ClearLog();
  }

  ComPtr<IRmc7300> control_;
  ComPtr<EventSink> sink_;
};

TEST_F(SrqTest, AFreshControlDoesNotPoll) {
  int16_t interval = 0;
  EXPECT_EQ(control_->get_SRQInterval(&interval), S_OK);
  EXPECT_EQ(interval, 1000);
  EXPECT_FALSE(Enabled(control_.Get()));
  ConnectClean(kGpib);
  Tick(5000ms);
  EXPECT_EQ(Polls(kGpib), 0);
  EXPECT_EQ(os::NextDue(), std::nullopt);
}

TEST_F(SrqTest, EnabledPutReportsWhetherAnythingChanged) {
  ComPtr<PropertyNotifySink> notify = com::MakeObject<PropertyNotifySink>();
  ASSERT_NE(Advise(control_.Get(), IPropertyNotifySink::kIid, notify.Get()), 0u);
  ComPtr<IRmc7300View> view = control_.As<IRmc7300View>();
  ASSERT_TRUE(view);

  EXPECT_EQ(control_->put_SRQEnabled(VARIANT_FALSE), S_FALSE);  // not polling: nothing changes
  EXPECT_EQ(view->IsDirty(), S_FALSE);
  EXPECT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);
  EXPECT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_FALSE);
  EXPECT_TRUE(Enabled(control_.Get()));
  EXPECT_EQ(view->IsDirty(), S_OK);
  EXPECT_EQ(control_->put_SRQEnabled(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(Enabled(control_.Get()));
  // Only the two changes are told.
  EXPECT_EQ(notify->changed, (std::vector<DISPID>{dispid::Rmc7300::SRQEnabled, dispid::Rmc7300::SRQEnabled}));
}

// ---------------------------------------------------------------- per interface

class SrqPerInterface : public SrqTest, public ::testing::WithParamInterface<SimResource> {};

TEST_P(SrqPerInterface, SettingTheIntervalSwitchesPollingOnAtThatPeriod) {
  const SimResource& r = GetParam();
  ConnectClean(r);
  EXPECT_EQ(control_->put_SRQInterval(500), S_OK);
  EXPECT_TRUE(Enabled(control_.Get()));
  Tick(499ms);
  EXPECT_EQ(Polls(r), 0);
  Tick(1ms);
  EXPECT_EQ(Polls(r), 1);
  Tick(500ms);
  EXPECT_EQ(Polls(r), 2);
  // Nothing but the status byte is read: "SPOLL?" on the serial line, a
  // serial poll elsewhere.
  const std::vector<std::string> expected =
      r.serial ? std::vector<std::string>{"SPOLL?", "SPOLL?"} : std::vector<std::string>{};
  EXPECT_EQ(Messages(), expected);

  // A new period restarts the timer.
  EXPECT_EQ(control_->put_SRQInterval(2000), S_OK);
  Tick(1000ms);
  EXPECT_EQ(Polls(r), 2);
  Tick(1000ms);
  EXPECT_EQ(Polls(r), 3);
}

TEST_P(SrqPerInterface, EventFiresOnlyWhileServiceIsRequested) {
  const SimResource& r = GetParam();
  ConnectClean(r);
  ASSERT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);
  Sim().SetForcedStatusBits(sim::kStbAssignComplete);
  Tick(1000ms);
  EXPECT_EQ(Polls(r), 1);
  EXPECT_TRUE(sink_->calls.empty());

  Sim().SetForcedStatusBits(sim::kStbRequestService | sim::kStbAssignComplete);
  const int16_t status = Sim().StatusByte();
  ASSERT_TRUE(status & kStbRequestService);
  Tick(1000ms);
  Tick(1000ms);
  ASSERT_EQ(sink_->calls.size(), 2u);
  for (const EventSink::Call& call : sink_->calls) {
    EXPECT_EQ(call.id, dispid::Rmc7300Events::SRQ);
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.args[0].Type(), VT_I2);
    EXPECT_EQ(call.args[0].GetI2(), status);
  }
}

// A poll that fails produces neither an event nor an error object, and the
// next tick polls again.
TEST_P(SrqPerInterface, FailedPollIsSilent) {
  const SimResource& r = GetParam();
  ConnectClean(r);
  SetTimeout(control_.Get(), 200);
  Sim().SetForcedStatusBits(sim::kStbRequestService);
  ASSERT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);

  if (r.serial) {
    Sim().InjectFault(sim::Fault::NoReply("SPOLL"));
  } else {
    Sim().InjectFault(sim::Fault::DropLink("*CLS"));
    EXPECT_NE(control_->ClearRegs(), S_OK);  // takes the link down
    com::TakeErrorDescription();
  }
  Tick(1000ms);
  EXPECT_TRUE(sink_->calls.empty());
  com::ComPtr<IErrorInfo> error;
  EXPECT_EQ(GetErrorInfo(0, error.Put()), S_FALSE);
  EXPECT_TRUE(Enabled(control_.Get()));

  Sim().RestoreLink();
  Tick(1000ms);
  EXPECT_EQ(sink_->calls.size(), 1u);
}

TEST_P(SrqPerInterface, DisconnectStopsPollingAndConnectDoesNotRestartIt) {
  const SimResource& r = GetParam();
  ConnectClean(r);
  ASSERT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);
  Tick(1000ms);
  EXPECT_EQ(Polls(r), 1);

  EXPECT_EQ(control_->Disconnect(), S_OK);
  EXPECT_FALSE(Enabled(control_.Get()));
  ConnectClean(r);
  EXPECT_FALSE(Enabled(control_.Get()));
  Tick(5000ms);
  EXPECT_EQ(Polls(r), 0);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, SrqPerInterface, ::testing::ValuesIn(kSimResources), ResourceLabel);

// ---------------------------------------------------------------- edge cases

TEST_F(SrqTest, PollingWithoutAConnectionDoesNothing) {
  ASSERT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);
  Sim().SetForcedStatusBits(sim::kStbRequestService);
  Tick(3000ms);
  EXPECT_TRUE(Received().empty());
  EXPECT_TRUE(sink_->calls.empty());
  EXPECT_TRUE(Enabled(control_.Get()));
}

// Periods of 0 or less would make a timer that is always due; they run at
// 10 ms instead, and SRQInterval keeps the value given.
class SrqShortInterval : public SrqTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(SrqShortInterval, IsRaisedToTheMinimumPeriod) {
  ConnectClean(kGpib);
  EXPECT_EQ(control_->put_SRQInterval(GetParam()), S_OK);
  int16_t interval = 0;
  control_->get_SRQInterval(&interval);
  EXPECT_EQ(interval, GetParam());
  EXPECT_TRUE(Enabled(control_.Get()));
  Tick(9ms);
  EXPECT_EQ(Polls(kGpib), 0);
  Tick(1ms);
  EXPECT_EQ(Polls(kGpib), 1);
}

INSTANTIATE_TEST_SUITE_P(Periods, SrqShortInterval, ::testing::Values(int16_t{0}, int16_t{-1}, int16_t{-32768}));

// The sink drops the host's last reference to the control inside the event:
// the tick ends cleanly, the control goes and its timer with it.
TEST_F(SrqTest, SinkThatReleasesTheControlDuringTheEvent) {
  ConnectClean(kGpib);
  ASSERT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);
  Sim().SetForcedStatusBits(sim::kStbRequestService);
  sink_->onEvent = [this] {
    Forget(control_);
    control_.Reset();
  };
  Tick(1000ms);
  EXPECT_EQ(sink_->calls.size(), 1u);
  EXPECT_FALSE(control_);
  EXPECT_EQ(os::NextDue(), std::nullopt);  // the control killed its timer as it went
  Tick(1000ms);
  EXPECT_EQ(sink_->calls.size(), 1u);
  EXPECT_EQ(Polls(kGpib), 1);
}

// ---------------------------------------------------------------- the timer table

// The process's table holds 32 polling controls; a 33rd is refused cleanly
// (it does not poll, the others go on), and a place freed in the middle can
// be taken again.
TEST_F(SrqTest, MoreControlsThanTheTimerTableHoldsAreRefused) {
  constexpr size_t kTable = 32;
  std::vector<ComPtr<IRmc7300>> polling{control_};
  while (polling.size() < kTable) polling.push_back(NewControl());
  for (const auto& control : polling) ASSERT_EQ(control->put_SRQEnabled(VARIANT_TRUE), S_OK);

  ComPtr<IRmc7300> extra = NewControl();
  EXPECT_EQ(extra->put_SRQEnabled(VARIANT_TRUE), S_FALSE);
  EXPECT_FALSE(Enabled(extra.Get()));
  EXPECT_EQ(extra->put_SRQInterval(250), S_OK);  // never fails, but still no timer
  EXPECT_FALSE(Enabled(extra.Get()));
  for (const auto& control : polling) EXPECT_TRUE(Enabled(control.Get()));

  // A control from the middle of the table goes; the extra one takes its place
  // and is found by its own timer, as are the others.
  Forget(polling[5]);
  polling.erase(polling.begin() + 5);
  EXPECT_EQ(extra->put_SRQEnabled(VARIANT_TRUE), S_OK);
  ASSERT_EQ(extra->Connect(kGpib.name), S_OK);
  ASSERT_EQ(polling.back()->Connect(kGpib.name), S_OK);
  ClearLog();
  Tick(250ms);
  EXPECT_EQ(Polls(kGpib), 1);  // the extra control, at its own period
  Tick(750ms);
  EXPECT_EQ(Polls(kGpib), 3);  // the extra one again, and the last of the table
}

}  // namespace
}  // namespace rmc7300::testing
