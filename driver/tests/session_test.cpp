// The session to the controller, the process-wide resource manager, the
// shared selection cache and the controller object's own state, driven
// directly against the in-process simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "com/errorinfo.h"
#include "control_state.h"
#include "gpib_session.h"
#include "module.h"
#include "object_util.h"
#include "rmc7300.h"
#include "sim_fixture.h"

namespace rmc7300::testing {
namespace {

// Registers a global environment whose state root holds nothing; gtest owns the environment, and
// the pointer is kept only so the call runs during static initialisation.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::Nothing));

// Holds the resource manager open as a living control would.
struct ControlCount {
  // Each instance counts as one living control for its lifetime, so the resource manager tests can
  // watch the manager open with the first count and close when the last is destroyed.
  ControlCount() { AddControl(); }
  ~ControlCount() { RemoveControl(); }
};

// The message number that `call` throws, 0 when it throws nothing.
template <class F>
uint32_t FailureOf(F&& call) {
  // Only CGpibException is caught: any other exception leaves the helper and fails the test, and a
  // call that returns normally yields 0.
  try {
    call();
  } catch (const CGpibException& e) {
    return e.Number();
  }
  return 0;
}

// ---------------------------------------------------------------- session

class SessionTest : public SimTest {
 protected:
  // Opens as Connect does: serial replies end at the line feed.
  void Open(const SimResource& resource) {
    // On serial resources the termination character set next makes reads stop at the line feed,
    // which the framing and query checks below depend on.
    session_.OpenWithTimeout(resource.name, CGpibSession::kTimeoutMs);
    if (resource.serial) {
      session_.SetAttribute(VI_ATTR_TERMCHAR, '\n');
      session_.SetAttribute(VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    // Cleared after opening so that Received and Messages hold only what the test itself sends,
    // not whatever opening left in the log.
    ClearLog();
  }
  void TearDown() override {
    // Detach(true) returns 0 when nothing is open, so tests that never open tear down the same way
    // as those that do.
    session_.Detach(true);
    SimTest::TearDown();
  }

  // Declared before session_ so the manager stays held while the session lives: members are
  // destroyed in reverse order, so session_ goes first.
  ControlCount rm_;
  CGpibSession session_;
};

// One instance per entry of kSimResources, named by ResourceLabel.
class SessionPerInterface : public SessionTest, public ::testing::WithParamInterface<SimResource> {};

TEST_P(SessionPerInterface, FramesCommandsForTheInterface) {
  Open(GetParam());
  EXPECT_EQ(session_.InterfaceType(), GetParam().interfaceType);
  EXPECT_EQ(session_.IsSerial(), GetParam().serial);

  // Framed gives the expected transfer of each command on that interface; SendInt joins name and
  // value with a space, and SendDouble writes five decimals, so 12.5 becomes "VSET 12.50000".
  session_.Write("*CLS");
  session_.SendInt("CH", 2);
  session_.SendDouble("VSET", 12.5);
  EXPECT_EQ(Received(), (std::vector<Transfer>{Framed(GetParam(), "*CLS"), Framed(GetParam(), "CH 2"),
                                               Framed(GetParam(), "VSET 12.50000")}));
}

TEST_P(SessionPerInterface, QueriesReadOneReplyEach) {
  Open(GetParam());
  // The set form sends "UNMASK 72", while QueryInt appends "?" to the name and parses the reply,
  // so the log reads "UNMASK 72", "UNMASK?".
  session_.SendInt("UNMASK", 72);
  EXPECT_EQ(session_.QueryInt("UNMASK"), 72);
  EXPECT_EQ(session_.QueryInt("ERR"), 0);
  const std::string identity = session_.Query("*IDN?");
  EXPECT_EQ(identity, "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");  // terminator kept
  EXPECT_EQ(Messages(), (std::vector<std::string>{"UNMASK 72", "UNMASK?", "ERR?", "*IDN?"}));
}

INSTANTIATE_TEST_SUITE_P(Sim, SessionPerInterface, ::testing::ValuesIn(kSimResources), ResourceLabel);

TEST_F(SessionTest, EveryTransferBeforeOpenFailsWithAnEmptyName) {
  // With no name yet, the 1232 message reads "in device ." with nothing before the full stop, and
  // the handle stays -1.
  EXPECT_EQ(FailureOf([&] { session_.Write("*CLS"); }), 1232u);
  EXPECT_EQ(FailureOf([&] { session_.Read(); }), 1232u);
  EXPECT_EQ(FailureOf([&] { session_.ReadSTB(); }), 1232u);
  EXPECT_EQ(FailureOf([&] { session_.QueryInt("ERR"); }), 1232u);
  EXPECT_EQ(session_.Handle(), -1);
  // 0x800A04D0 carries the message number in its low word: 0x4D0 is 1232.
  EXPECT_EQ(session_.RaiseGpibError(1232, {}), static_cast<HRESULT>(0x800A04D0));
  EXPECT_EQ(com::TakeErrorDescription(), "Instrument not initialized in device .");
  EXPECT_TRUE(Received().empty());
}

TEST_F(SessionTest, FailedOpenKeepsTheNameForItsMessage) {
  // The simulator serves no SIM7 resource, so Open fails with 1220; LastStatus keeps the negative
  // VISA status, and the name is kept for the message text.
  EXPECT_EQ(FailureOf([&] { session_.Open("SIM7::GPIB::INSTR"); }), 1220u);
  EXPECT_EQ(session_.Handle(), -1);
  EXPECT_LT(session_.LastStatus(), 0);
  EXPECT_EQ(session_.RaiseGpibError(1220, {}), static_cast<HRESULT>(0x800A04C4));
  EXPECT_EQ(com::TakeErrorDescription(), "Unable to open instrument in device SIM7::GPIB::INSTR.");
}

TEST_F(SessionTest, NonFiniteRealsAreRefusedUnsent) {
  Open(kGpib);
  // Non-finite values give 5, which maps to E_INVALIDARG in ErrorNumbersAndTexts, and nothing
  // reaches the line.
  EXPECT_EQ(FailureOf([&] { session_.SendDouble("VSET", std::nan("")); }), 5u);
  EXPECT_EQ(FailureOf([&] { session_.SendDouble("VSET", double{INFINITY}); }), 5u);
  EXPECT_TRUE(Received().empty());
}

TEST_F(SessionTest, TransferFailuresHaveTheirNumbers) {
  Open(kGpib);
  // A 300 ms time-out keeps the expected failures below short.
  session_.SetAttribute(VI_ATTR_TMO_VALUE, 300);

  // With no reply to ERR the query times out: 1231.
  Sim().InjectFault(sim::Fault::NoReply("ERR"));
  EXPECT_EQ(FailureOf([&] { session_.QueryInt("ERR"); }), 1231u);
  EXPECT_LT(session_.LastStatus(), 0);

  // With the link dropped, a write gives 1230 and a status-byte read 1226; after RestoreLink the
  // same session writes again without reopening.
  Sim().InjectFault(sim::Fault::DropLink());
  EXPECT_EQ(FailureOf([&] { session_.Write("*CLS"); }), 1230u);
  EXPECT_EQ(FailureOf([&] { session_.ReadSTB(); }), 1226u);
  Sim().RestoreLink();
  EXPECT_EQ(FailureOf([&] { session_.Write("*CLS"); }), 0u);
}

// Raw transfers run with the termination character off (a line feed inside
// the data ends nothing) and switch it on again, failed or not.
TEST_F(SessionTest, RawTransfersRunWithoutTheTerminationCharacter) {
  Open(kSerial);
  auto termCharEnabled = [&] {
    ViBoolean enabled = VI_FALSE;
    viGetAttribute(static_cast<ViSession>(session_.Handle()), VI_ATTR_TERMCHAR_EN, &enabled);
    return enabled == VI_TRUE;
  };
  // The garbage reply contains a line feed, so with the terminator enabled a read would stop after
  // "A\n". The four-byte buffer instead receives "A\nB" plus the reply's own line feed.
  sim::Fault twoLines = sim::Fault::Garbage("ERR");
  twoLines.garbage = "A\nB";
  Sim().InjectFault(twoLines);
  const std::string query = "ERR?\n";
  // The buffer carries its own line feed, and the log shows the single message "ERR?".
  session_.WriteBuf(query.data(), static_cast<uint32_t>(query.size()));
  EXPECT_TRUE(termCharEnabled());
  char reply[4] = {};
  EXPECT_EQ(session_.ReadBuf(reply, sizeof reply), 4u);
  EXPECT_EQ(std::string(reply, sizeof reply), "A\nB\n");
  EXPECT_TRUE(termCharEnabled());

  session_.SetAttribute(VI_ATTR_TMO_VALUE, 300);
  // Nothing is left to read, so the second raw read times out, and termination is enabled again
  // after this failure too.
  EXPECT_EQ(FailureOf([&] { session_.ReadBuf(reply, sizeof reply); }), 1231u);  // nothing came
  EXPECT_TRUE(termCharEnabled());
  EXPECT_EQ(Messages(), (std::vector<std::string>{"ERR?"}));
}

TEST_F(SessionTest, ErrorNumbersAndTexts) {
  struct Case {
    uint32_t number;
    HRESULT hr;
    const char* text;
  };
  // For 1230 and 1311 the HRESULT carries the number in its low word (0x4CE is 1230, 0x51F is
  // 1311); 5, 9 and 13 map to standard COM codes instead.
  const Case cases[] = {
      {5, E_INVALIDARG, "Invalid procedure call or argument"},
      {9, TYPE_E_OUTOFBOUNDS, "Subscript out of range"},
      {13, TYPE_E_TYPEMISMATCH, "Type mismatch"},
      {1230, static_cast<HRESULT>(0x800A04CE), "Error writing to instrument in device SIM7::GPIB::INSTR."},
      {1311, static_cast<HRESULT>(0x800A051F), "This property can not be used."},
  };
  // The failed Open sets the name that device texts such as 1230's end with.
  EXPECT_EQ(FailureOf([&] { session_.Open("SIM7::GPIB::INSTR"); }), 1220u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(session_.RaiseGpibError(c.number, {}), c.hr);
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
  }
  // Number 0 raises nothing: it returns S_OK and leaves an empty description.
  EXPECT_EQ(session_.RaiseGpibError(0, {}), S_OK);
  EXPECT_EQ(com::TakeErrorDescription(), "");
}

// A resource name is data: format directives in it are never interpreted.
TEST_F(SessionTest, ResourceNameIsNotAFormat) {
  // Open fails on this name, and the message repeats it verbatim with %s, %n and %x untouched.
  EXPECT_EQ(FailureOf([&] { session_.Open("ASRL/dev/%s%n%x::INSTR"); }), 1220u);
  session_.RaiseGpibError(1220, {});
  EXPECT_EQ(com::TakeErrorDescription(), "Unable to open instrument in device ASRL/dev/%s%n%x::INSTR.");
}

TEST_F(SessionTest, CopiesShareTheSessionUntilTheMasterCloses) {
  Open(kGpib);
  CGpibSession copy;
  // The copy takes the master's handle and name; no second session is opened.
  copy.CopyFrom(session_);
  EXPECT_EQ(copy.Handle(), session_.Handle());
  EXPECT_EQ(copy.ResourceName(), kGpib.name);
  copy.Write("*CLS");

  // Detach(true) closes the master and returns the handle it closed; the master's handle then
  // reads -1.
  const ViSession old = session_.Detach(true);
  EXPECT_NE(old, 0u);
  EXPECT_EQ(session_.Handle(), -1);
  EXPECT_EQ(session_.Detach(true), 0u);  // nothing left to close
  // The copy still holds the closed handle, so its write fails with 1230 and its read with 1231.
  EXPECT_EQ(FailureOf([&] { copy.Write("*CLS"); }), 1230u);  // the stale copy fails in the VISA layer
  EXPECT_EQ(FailureOf([&] { copy.Read(); }), 1231u);
}

// ---------------------------------------------------------------- resource manager

TEST(ResourceManager, LastControlClosesItAndTheNextOpensANewOne) {
  ViSession first = 0;
  {
    ControlCount a;
    // The first count opens the manager; the nested count gets the same handle rather than a
    // second manager.
    first = DefaultResourceManager();
    ASSERT_NE(first, 0u);
    {
      ControlCount b;
      EXPECT_EQ(DefaultResourceManager(), first);
    }
    EXPECT_EQ(DefaultResourceManager(), first);
  }
  // Once the last count is gone the getter returns 0, and the old handle is closed, so querying an
  // attribute on it fails.
  EXPECT_EQ(DefaultResourceManager(), 0u);
  ViUInt32 value = 0;
  EXPECT_LT(viGetAttribute(first, VI_ATTR_RSRC_SPEC_VERSION, &value), 0);  // closed

  ControlCount again;
  EXPECT_NE(DefaultResourceManager(), 0u);
  // The next count opens a fresh manager with a different handle.
  EXPECT_NE(DefaultResourceManager(), first);
}

// Controls made and destroyed on several threads at once never see the
// manager closed under them and leave it closed at the end.
TEST(ResourceManager, GuardedAcrossThreads) {
  std::atomic<int> closedWhileHeld{0};
  std::vector<std::thread> threads;
  // Four threads each run 200 add/remove pairs; a 0 from the getter while a count is held would
  // mean the manager was closed under a living control.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ControlCount control;
        if (DefaultResourceManager() == 0) ++closedWhileHeld;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(closedWhileHeld.load(), 0);
  // After every thread has joined no count is left, so the manager is closed again.
  EXPECT_EQ(DefaultResourceManager(), 0u);
}

// ---------------------------------------------------------------- selection cache

class SelectionCacheTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Every cache test runs on the GPIB resource, opened here.
    Open(kGpib);
  }
  ControlState state_;
};

TEST_F(SelectionCacheTest, SelectsOnlyWhatChanged) {
  // The pair is sent only when it differs from the cache, and then sent whole. The repeated (3,1)
  // sends nothing, (3,2) sends "NODE 3;CH 2", SelectNode(3) sends nothing, and SelectNode(4) sends
  // "NODE 4" while the cached channel 2 is kept.
  state_.SelectSupply(session_, 3, 1);
  state_.SelectSupply(session_, 3, 1);
  state_.SelectSupply(session_, 3, 2);
  state_.SelectNode(session_, 3);
  state_.SelectNode(session_, 4);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"NODE 3;CH 1", "NODE 3;CH 2", "NODE 4"}));
  EXPECT_EQ(state_.NodeCache(), 4);
  EXPECT_EQ(state_.ChannelCache(), 2);
}

// After a failed selection the controller's selection is unknown: the next
// command selects again instead of landing on another channel.
TEST_F(SelectionCacheTest, FailedSelectionIsForgotten) {
  state_.SelectSupply(session_, 3, 2);
  // The failure zeroes both caches, so the later (3,2) is sent in full even though (3,2) was the
  // pair cached before the failure.
  Sim().InjectFault(sim::Fault::DropLink("NODE 3;CH 1"));
  EXPECT_EQ(FailureOf([&] { state_.SelectSupply(session_, 3, 1); }), 1230u);
  EXPECT_EQ(state_.NodeCache(), 0);
  EXPECT_EQ(state_.ChannelCache(), 0);
  Sim().RestoreLink();
  ClearLog();
  state_.SelectSupply(session_, 3, 2);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"NODE 3;CH 2"}));

  Sim().InjectFault(sim::Fault::DropLink("NODE 5"));
  // A failed node selection alone also zeroes the node cache.
  EXPECT_EQ(FailureOf([&] { state_.SelectNode(session_, 5); }), 1230u);
  EXPECT_EQ(state_.NodeCache(), 0);
}

TEST(BroadcastRecord, FirstChannelSetsItAndDisagreementEndsIt) {
  BroadcastRecord record;
  // The first contribution sets formats (2,3) and the limits. An agreeing one lowers each limit to
  // the smaller value: 18 V replaces 20, and 5 A stays over 7. Model bits other than
  // kElectronicLoad are ignored.
  record.Contribute(2, 3, 20.0, 5.0, 0x0200);
  EXPECT_TRUE(record.consistent);
  record.Contribute(2, 3, 18.0, 7.0, 0x0800);  // other bits do not matter
  EXPECT_TRUE(record.consistent);
  EXPECT_DOUBLE_EQ(record.maxV, 18.0);
  EXPECT_DOUBLE_EQ(record.maxA, 5.0);

  struct Case { int16_t formatV, formatA; int32_t modelInfo; };
  // Each case differs in voltage format, in current format, or carries kElectronicLoad. The
  // disagreeing contribution still lowers maxV from 18 to 10, but ends consistency for good, and
  // later values are ignored.
  for (const Case c : {Case{1, 3, 0}, Case{2, 4, 0}, Case{2, 3, BroadcastRecord::kElectronicLoad}}) {
    BroadcastRecord r = record;
    r.Contribute(c.formatV, c.formatA, 10.0, 1.0, c.modelInfo);
    EXPECT_FALSE(r.consistent);
    r.Contribute(2, 3, 5.0, 0.5, 0);  // agreeing again does not bring it back
    EXPECT_FALSE(r.consistent);
    EXPECT_DOUBLE_EQ(r.maxV, 10.0);  // the limits stop following once inconsistent
  }
}

// ---------------------------------------------------------------- controller object state

class ControllerObjectTest : public ConstructedControlTest {};

TEST_F(ControllerObjectTest, CommandsThatMoveTheSelectionClearTheCache) {
  Connect();
  struct Case {
    const char* what;
    std::function<HRESULT(CRmc7300&)> call;
    int16_t node, channel;  // cache afterwards, starting from node 3, channel 1
  };
  const Case cases[] = {
      {"plain command", [](CRmc7300& c) { return c.SetString("vset 1.0"); }, 3, 1},
      {"lower-case selection", [](CRmc7300& c) { return c.SetString("node 3;ch 2"); }, 0, 0},
      {"reset text", [](CRmc7300& c) { return c.SetString("*rst"); }, 0, 0},
      {"clear text", [](CRmc7300& c) { return c.SetString("*cls"); }, 0, 0},
      {"AllOutput", [](CRmc7300& c) { return c.put_AllOutput(2, VARIANT_TRUE); }, 3, 0},
      {"Initialize", [](CRmc7300& c) { return c.Initialize(); }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from node 3, channel 1 in the cache.
    State().SetSelection(3, 1);
    EXPECT_EQ(c.call(*control_), S_OK);
    EXPECT_EQ(State().NodeCache(), c.node);
    EXPECT_EQ(State().ChannelCache(), c.channel);
  }
  // SetString upper-cases the text ("*rst" goes out as "*RST"). AllOutput on index 2 sends "CH 2"
  // and then "BCOUT 1", keeping node 3 but zeroing the channel, and Initialize sends "*RST".
  EXPECT_EQ(Messages(), (std::vector<std::string>{"VSET 1.0", "NODE 3;CH 2", "*RST", "*CLS", "CH 2", "BCOUT 1", "*RST"}));

  State().SetSelection(3, 1);
  // Reconnecting the same control zeroes the cache as well.
  Connect();
  EXPECT_EQ(State().NodeCache(), 0);
  EXPECT_EQ(State().ChannelCache(), 0);
}

// "CH n" has moved the controller's channel even when the broadcast behind
// it fails; the cache must not keep claiming the old one.
TEST_F(ControllerObjectTest, FailedBroadcastLeavesNoStaleChannel) {
  Connect();
  State().SetSelection(3, 1);
  Sim().InjectFault(sim::Fault::DropLink("BCOUT"));
  // "CH 2" has already gone out when BCOUT fails, so the call returns the 1230 HRESULT and the
  // channel cache is zeroed rather than left at 1.
  EXPECT_EQ(control_->put_AllOutput(2, VARIANT_TRUE), static_cast<HRESULT>(0x800A04CE));
  EXPECT_EQ(State().ChannelCache(), 0);
  Sim().RestoreLink();
}

TEST_F(ControllerObjectTest, BroadcastSetPointsSendExactCounts) {
  Connect();
  // Formats (2,3) with limits of 20 V and 5 A make broadcasts usable.
  State().Broadcast().Contribute(2, 3, 20.0, 5.0, 0);
  EXPECT_EQ(control_->put_AllVoltage(1, 12.3456), S_OK);
  EXPECT_EQ(control_->put_AllCurrent(2, 0.57), S_OK);
  EXPECT_EQ(control_->put_AllVoltage(2, 20.0), S_OK);
  EXPECT_EQ(control_->put_AllOutput(1, VARIANT_FALSE), S_OK);
  EXPECT_EQ(control_->Shutdown(), S_OK);
  // Voltage goes out as volts times 1000 with the fraction dropped (12.3456 gives 12345), and
  // current as amps times 100 (0.57 gives 57). Every broadcast is preceded by its own "CH n", even
  // when the index repeats, and Shutdown sends BCSTOP.
  EXPECT_EQ(Received(), (std::vector<Transfer>{{"CH 1", true}, {"BCVSET 12345", true}, {"CH 2", true},
                                               {"BCISET 57", true}, {"CH 2", true}, {"BCVSET 20000", true},
                                               {"CH 1", true}, {"BCOUT 0", true}, {"BCSTOP", true}}));
}

TEST_F(ControllerObjectTest, BroadcastArgumentsAreCheckedBeforeAnythingIsSent) {
  Connect();
  // No analogue channel yet: the limit is 0, and 0 itself is refused as unusable.
  EXPECT_EQ(control_->put_AllVoltage(1, 1.0), E_INVALIDARG);
  // 0x800A051F is the 1311 HRESULT seen in ErrorNumbersAndTexts.
  EXPECT_EQ(control_->put_AllVoltage(1, 0.0), static_cast<HRESULT>(0x800A051F));
  EXPECT_EQ(com::TakeErrorDescription(), "This property can not be used.");

  State().Broadcast().Contribute(2, 3, 20.0, 5.0, 0);
  // Values outside 0 to 20 V, NaN and infinity are all refused; 5.1 A exceeds the 5 A limit, and
  // only indices 1 and 2 are accepted.
  for (double bad : {-0.1, 20.0001, std::nan(""), double{INFINITY}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(control_->put_AllVoltage(1, bad), E_INVALIDARG);
  }
  EXPECT_EQ(control_->put_AllCurrent(1, 5.1), E_INVALIDARG);
  for (int16_t index : {0, 3, -1}) {
    EXPECT_EQ(control_->put_AllVoltage(index, 1.0), E_INVALIDARG);
    EXPECT_EQ(control_->put_AllOutput(index, VARIANT_TRUE), E_INVALIDARG);
  }
  // A contribution with another voltage format ends consistency, so both set-points give 1311, and
  // nothing has been sent at any point in this test.
  State().Broadcast().Contribute(1, 3, 20.0, 5.0, 0);  // formats differ now
  EXPECT_EQ(control_->put_AllVoltage(1, 1.0), static_cast<HRESULT>(0x800A051F));
  EXPECT_EQ(control_->put_AllCurrent(1, 1.0), static_cast<HRESULT>(0x800A051F));
  EXPECT_TRUE(Received().empty());
}

TEST_F(ControllerObjectTest, ConnectHandsTheSessionToEveryModuleAndSupply) {
  Connect();
  int32_t handle = 0;
  control_->get_hVisa(&handle);
  CModules* modules = control_->ModulesCollection();
  // Each node 1..kNodes and channel 1..kChannels holds a copy of the control's session with the
  // same handle; after Connect, modules are connected but not initialised, and no supply has sent
  // remote.
  for (int node = 1; node <= CModules::kNodes; ++node) {
    CModule* module = modules->At(node);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->Node(), node);
    EXPECT_EQ(module->Session().Handle(), handle);
    EXPECT_FALSE(module->Initialised());
    EXPECT_TRUE(module->Connected());
    for (int channel = 1; channel <= CSupplies::kChannels; ++channel) {
      CSupply* supply = module->Supplies()->At(channel);
      EXPECT_EQ(supply->Channel(), channel);
      EXPECT_EQ(supply->Node(), node);
      EXPECT_EQ(supply->Session().Handle(), handle);
      EXPECT_FALSE(supply->RemoteSent());
    }
  }
  // Disconnect closes the master only; the copies keep the old handle.
  EXPECT_EQ(control_->Disconnect(), S_OK);
  // The master's handle reads -1 while node 7's copy keeps the old value.
  EXPECT_EQ(control_->Session().Handle(), -1);
  EXPECT_EQ(modules->At(7)->Session().Handle(), handle);
}

TEST_F(ControllerObjectTest, ConfigurationModeMarksEveryModuleIdentified) {
  // Set before Connect, configuration mode marks every module initialised and sends only "HEAD 0"
  // and "*IDN?"; setting Special back to 0 and reconnecting clears the marks.
  control_->put_Special(kConfigurationMode);
  ASSERT_EQ(control_->Connect(kGpib.name), S_OK);
  for (int node = 1; node <= CModules::kNodes; ++node) EXPECT_TRUE(control_->ModulesCollection()->At(node)->Initialised());
  EXPECT_EQ(Messages(), (std::vector<std::string>{"HEAD 0", "*IDN?"}));  // nothing read from the boards

  control_->put_Special(0);
  Connect();
  for (int node = 1; node <= CModules::kNodes; ++node) EXPECT_FALSE(control_->ModulesCollection()->At(node)->Initialised());
}

TEST_F(ControllerObjectTest, ModuleOutlivingItsControlKnowsItIsAlone) {
  Connect();
  // The ComPtr keeps module 5 alive after the control is released, and the module then reports
  // itself unconnected.
  com::ComPtr<CModule> module(control_->ModulesCollection()->At(5));
  control_.Reset();
  EXPECT_FALSE(module->Connected());
}

}  // namespace
}  // namespace rmc7300::testing
