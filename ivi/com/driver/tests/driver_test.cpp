// The driver object: its members before and after Initialize, Initialize
// against the simulated controller, the attribute engine's caching, range
// checks and status query, and Close.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "com/errorinfo.h"
#include "driver_fixture.h"
#include "fake_usbtmc.h"
#include "ivibase/ivi_status.h"
#include "os/state_root.h"
#include "visa/visacom.h"

namespace vandrel7300::testing {
namespace {

using namespace ivicom;
using Strings = std::vector<std::string>;

// The error object the last failing member left on this thread.
struct LastError {
  GUID iid{};
  std::string source, description;
};
LastError TakeError() {
  LastError error;
  com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return error;
  info->GetGUID(&error.iid);
  info->GetSource(&error.source);
  info->GetDescription(&error.description);
  return error;
}

// Leaves the process no descriptor to open while it lives: the limit just
// above the ones the process holds, and every free number below filled.
// (Checks that need a descriptor, as the sanitizers' do, come after it.)
class NoDescriptorsLeft {
 public:
  // The undefined-behaviour sanitizer checks a call's object by reading the
  // process's maps: without a descriptor it finds none and reports the call.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kUsable = false;
#else
  static constexpr bool kUsable = true;
#endif

  NoDescriptorsLeft() {
    int highest = 2;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
      highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
    const rlimit limit{rlim_t(highest) + 1, rlim_t(highest) + 1};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    for (int fd; (fd = ::dup(0)) >= 0;) fillers_.push_back(fd);
    exhausted_ = errno == EMFILE;
  }
  ~NoDescriptorsLeft() {
    for (int fd : fillers_) ::close(fd);
  }
  bool Exhausted() const { return exhausted_; }

 private:
  std::vector<int> fillers_;
  bool exhausted_ = false;
};

// ---------------------------------------------------------------- members before and after Initialize

TEST_F(DriverTest, MembersBeforeAndAfterInitialize) {
  auto op = As<ivi::IIviDriverOperation>();
  auto util = As<ivi::IIviDriverUtility>();
  auto id = As<ivi::IIviDriverIdentity>();
  auto trigger = As<IVandrel7300Trigger>();
  std::string text;
  VARIANT_BOOL flag = VARIANT_FALSE;
  int32_t code = 0;
  int16_t result16 = 0;
  struct Member {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT before, after;
  } members[] = {
      {"Identifier", [&] { return id->get_Identifier(&text); }, S_OK, S_OK},
      {"Description", [&] { return id->get_Description(&text); }, S_OK, S_OK},
      {"LogicalName", [&] { return op->get_LogicalName(&text); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"IoResourceDescriptor", [&] { return op->get_IoResourceDescriptor(&text); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"InvalidateAllAttributes", [&] { return op->InvalidateAllAttributes(); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"ClearInterchangeWarnings", [&] { return op->ClearInterchangeWarnings(); }, E_IVI_METHOD_NOT_SUPPORTED,
       E_IVI_METHOD_NOT_SUPPORTED},
      {"GetNextCoercionRecord", [&] { return op->GetNextCoercionRecord(&text); }, E_IVI_METHOD_NOT_SUPPORTED,
       E_IVI_METHOD_NOT_SUPPORTED},
      {"InterchangeCheck put FALSE", [&] { return op->put_InterchangeCheck(VARIANT_FALSE); }, S_OK, S_OK},
      {"InterchangeCheck put TRUE", [&] { return op->put_InterchangeCheck(VARIANT_TRUE); },
       E_IVI_VALUE_NOT_SUPPORTED, E_IVI_VALUE_NOT_SUPPORTED},
      {"RecordCoercions put TRUE", [&] { return op->put_RecordCoercions(VARIANT_TRUE); }, E_IVI_VALUE_NOT_SUPPORTED,
       E_IVI_VALUE_NOT_SUPPORTED},
      {"Reset", [&] { return util->Reset(); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"ResetWithDefaults", [&] { return util->ResetWithDefaults(); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"Disable", [&] { return util->Disable(); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"SelfTest", [&] { return util->SelfTest(&result16, &text); }, E_IVI_NOT_INITIALIZED, S_IVI_NSUP_SELF_TEST},
      {"ErrorQuery", [&] { return util->ErrorQuery(&code, &text); }, E_IVI_NOT_INITIALIZED, S_OK},
      {"LockObject", [&] { return util->LockObject(); }, E_IVI_NOT_INITIALIZED, E_IVI_METHOD_NOT_SUPPORTED},
      {"UnlockObject", [&] { return util->UnlockObject(); }, E_IVI_NOT_INITIALIZED, E_IVI_METHOD_NOT_SUPPORTED},
      {"Trigger Initiate", [&] { return trigger->Initiate(); }, E_IVI_METHOD_NOT_SUPPORTED,
       E_IVI_METHOD_NOT_SUPPORTED},
      {"Trigger Abort", [&] { return trigger->Abort(); }, E_IVI_METHOD_NOT_SUPPORTED, E_IVI_METHOD_NOT_SUPPORTED},
      {"Trigger SendSoftwareTrigger", [&] { return trigger->SendSoftwareTrigger(); }, E_IVI_METHOD_NOT_SUPPORTED,
       E_IVI_METHOD_NOT_SUPPORTED},
      {"Initialized", [&] { return driver_->get_Initialized(&flag); }, S_OK, S_OK},
  };
  for (const auto& m : members) EXPECT_EQ(m.call(), m.before) << m.name << " before Initialize";
  ASSERT_EQ(Init(), S_OK);
  for (const auto& m : members) EXPECT_EQ(m.call(), m.after) << m.name << " after Initialize";
  EXPECT_EQ(driver_->get_Initialized(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(op->get_InterchangeCheck(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(DriverTest, ReportsNameTheMethodInterfaceAndComponent) {
  auto op = As<ivi::IIviDriverOperation>();
  std::string text;
  ASSERT_EQ(op->get_LogicalName(&text), E_IVI_NOT_INITIALIZED);
  const LastError error = TakeError();
  EXPECT_EQ(error.iid, ivi::IIviDriverOperation::kIid);
  EXPECT_EQ(error.source, "Vandrel7300.DLL");
  EXPECT_NE(error.description.find("in the method \"get_LogicalName\" in the component \"Vandrel7300\""),
            std::string::npos)
      << error.description;
  ASSERT_EQ(op->put_InterchangeCheck(VARIANT_TRUE), E_IVI_VALUE_NOT_SUPPORTED);
  EXPECT_NE(TakeError().description.find("True"), std::string::npos);
  auto trigger = As<ivi::IIviDCPwrTrigger>();
  ASSERT_EQ(trigger->Abort(), E_IVI_METHOD_NOT_SUPPORTED);
  EXPECT_EQ(TakeError().iid, ivi::IIviDCPwrTrigger::kIid);
}

TEST_F(DriverTest, IdentityTexts) {
  auto id = As<ivi::IIviDriverIdentity>();
  std::string text;
  int32_t number = 0;
  const std::pair<std::function<HRESULT(std::string*)>, std::string> texts[] = {
      {[&](std::string* t) { return id->get_Description(t); },
       "IVI-COM specific instrument driver for Vandrel RMC7300 Power Supply Controller"},
      {[&](std::string* t) { return id->get_Revision(t); }, "3.0.0"},
      {[&](std::string* t) { return id->get_Vendor(t); }, "VANDREL"},
      {[&](std::string* t) { return id->get_Identifier(t); }, "Vandrel7300"},
      {[&](std::string* t) { return id->get_SupportedInstrumentModels(t); }, "RMC7310,RMC7330,RMC7350"},
      {[&](std::string* t) { return id->get_GroupCapabilities(t); }, "IviDCPwrBase,IviDCPwrMeasurement"},
  };
  for (const auto& [get, expected] : texts) {
    ASSERT_EQ(get(&text), S_OK);
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(id->get_SpecificationMajorVersion(&number), S_OK);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(id->get_SpecificationMinorVersion(&number), S_OK);
  EXPECT_EQ(number, 0);
}

// ---------------------------------------------------------------- Initialize

TEST_F(DriverTest, InitializeOnGpibAndSerial) {
  for (const char* resource : {kGpib, kSerial}) {
    SCOPED_TRACE(resource);
    ClearLog();
    ASSERT_EQ(driver_->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, ""), S_OK);
    const Strings messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "HEAD 0;IDN?");
    auto id = As<ivi::IIviDriverIdentity>();
    std::string text;
    ASSERT_EQ(id->get_InstrumentModel(&text), S_OK);
    EXPECT_EQ(text, "RMC7330");
    ASSERT_EQ(id->get_InstrumentFirmwareRevision(&text), S_OK);
    EXPECT_EQ(text, "1.05");
    ASSERT_EQ(id->get_InstrumentManufacturer(&text), S_OK);
    EXPECT_EQ(text, "VANDREL");
    int32_t count = 0;
    ASSERT_EQ(Outputs()->get_Count(&count), S_OK);
    EXPECT_EQ(count, 144);
    // Initialize twice: refused, the first connection stays.
    EXPECT_EQ(driver_->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, ""), E_IVI_ALREADY_INITIALIZED);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(driver_->get_Initialized(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    ASSERT_EQ(driver_->Close(), S_OK);
  }
}

// A session with every output of the controller (144, each with its cached
// values) holds a handful of descriptors, not one per cached value.
TEST_F(DriverTest, EveryOutputOfASessionTakesAFewDescriptors) {
  auto openDescriptors = [] {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const int before = openDescriptors();
  ASSERT_EQ(Init("DriverSetup=HashCode:" + std::string(36, 'F')), S_OK);
  int32_t count = 0;
  ASSERT_EQ(Outputs()->get_Count(&count), S_OK);
  ASSERT_EQ(count, 144);
  EXPECT_LE(openDescriptors() - before, 16);
  ASSERT_EQ(driver_->Close(), S_OK);
}

// On a USB-TMC device (the VISA layer's USB-TMC transport on a stand-in for
// the kernel's device): a device clear, then the identification with its line
// feed and END, under the driver's 10 s time-out.
TEST_F(DriverTest, InitializeOnUsbTmc) {
  fake_usbtmc::Bus usb;
  const std::string resource = usb.Plug({0xF1E2, 0x7330, "RMC-0012345", 0});
  ClearLog();
  ASSERT_EQ(driver_->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, ""), S_OK);
  const auto log = Sim().Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, sim::LogEntry::Kind::Clear);
  EXPECT_EQ(log[1].kind, sim::LogEntry::Kind::Received);
  EXPECT_EQ(log[1].bytes, "HEAD 0;IDN?\n");
  EXPECT_TRUE(log[1].end);
  EXPECT_EQ(log[2].kind, sim::LogEntry::Kind::Sent);
  for (const sim::LogEntry& entry : log) EXPECT_EQ(entry.link, usb.LinkName(resource));
  EXPECT_GT(usb.TimeoutMs(resource), 9000u);
  std::string model;
  ASSERT_EQ(As<ivi::IIviDriverIdentity>()->get_InstrumentModel(&model), S_OK);
  EXPECT_EQ(model, "RMC7330");
  int32_t count = 0;
  ASSERT_EQ(Outputs()->get_Count(&count), S_OK);
  EXPECT_EQ(count, 144);
  EXPECT_EQ(driver_->Close(), S_OK);
}

TEST_F(DriverTest, InitializeWithoutIdQuerySendsHeaderOff) {
  ClearLog();
  ASSERT_EQ(driver_->Initialize(kGpib, VARIANT_FALSE, VARIANT_FALSE, ""), S_OK);
  EXPECT_EQ(Messages().back(), "HEAD 0");
  std::string model = "x";
  ASSERT_EQ(As<ivi::IIviDriverIdentity>()->get_InstrumentModel(&model), S_OK);
  EXPECT_EQ(model, "");
}

TEST_F(DriverTest, InitializeRefusesAnotherModel) {
  sim::Layout layout = sim::Layout::Default();
  layout.model = "XYZ7330";
  sim::InProcess::Enable(layout);
  EXPECT_EQ(driver_->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, ""), E_IVI_ID_QUERY_FAILED);
  VARIANT_BOOL on = VARIANT_TRUE;
  ASSERT_EQ(driver_->get_Initialized(&on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
  int32_t count = -1;
  ASSERT_EQ(Outputs()->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // Without the identification the same controller is accepted.
  EXPECT_EQ(driver_->Initialize(kGpib, VARIANT_FALSE, VARIANT_FALSE, ""), S_OK);
}

TEST_F(DriverTest, InitializeFailures) {
  EXPECT_EQ(driver_->Initialize("SIM0::GPIB::INSTR", VARIANT_TRUE, VARIANT_FALSE, "Bogus=1"), E_IVI_BAD_OPTION_NAME);
  HRESULT hr = driver_->Initialize("NOSUCH0::1::INSTR", VARIANT_TRUE, VARIANT_FALSE, "");
  EXPECT_TRUE(FAILED(hr));
  // The link lost during the identification: a transport failure, never success.
  Sim().InjectFault(sim::Fault::DropLink("HEAD 0;IDN?"));
  VARIANT_BOOL on = VARIANT_TRUE;
  EXPECT_TRUE(FAILED(driver_->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, "")));
  ASSERT_EQ(driver_->get_Initialized(&on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
}

TEST_F(DriverTest, SimulationOpensNothingAndSendsNothing) {
  ClearLog();
  ASSERT_EQ(driver_->Initialize("GPIB0::5::INSTR", VARIANT_TRUE, VARIANT_TRUE, "Simulate=true"), S_OK);
  int32_t count = 0;
  auto outputs = Outputs();
  ASSERT_EQ(outputs->get_Count(&count), S_OK);
  EXPECT_EQ(count, 144);
  std::string name;
  ASSERT_EQ(outputs->get_Name(1, &name), S_OK);
  EXPECT_EQ(name, "N1!C1");
  ASSERT_EQ(outputs->get_Name(144, &name), S_OK);
  EXPECT_EQ(name, "N36!C4");
  com::ComPtr<IUnknown> session;
  ASSERT_EQ(driver_->get_VisaSession(session.Put()), S_OK);
  EXPECT_FALSE(session);
  auto output = Output("N5!C2");
  int32_t type = 0;
  ASSERT_EQ(output->get_OPType(&type), S_OK);
  EXPECT_EQ(type, 34);
  std::string track;
  ASSERT_EQ(output->get_TrackName(&track), S_OK);
  EXPECT_EQ(track, "LNX48-2");
  ASSERT_EQ(output->put_VoltageLevel(3.3), S_OK);
  double value = 0;
  ASSERT_EQ(output->get_VoltageLevel(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 3.3);
  ASSERT_EQ(output->Measure(Vandrel7300MeasurementVoltage, &value), S_OK);
  EXPECT_DOUBLE_EQ(value, 3.3);
  ASSERT_EQ(output->get_CurrentLimit(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 0.0);
  auto id = As<ivi::IIviDriverIdentity>();
  ASSERT_EQ(id->get_InstrumentModel(&name), S_OK);
  EXPECT_EQ(name, "Not available while simulating");
  // A simulating driver stays one.
  auto op = As<ivi::IIviDriverOperation>();
  EXPECT_EQ(op->put_Simulate(VARIANT_FALSE), E_IVI_CANNOT_CHANGE_SIMULATION_STATE);
  EXPECT_TRUE(Sim().Messages().empty());
  EXPECT_TRUE(Sim().Log().empty());
}

// A simulating driver on the resource of a real one shares none of its caches.
TEST_F(DriverTest, SimulationKeepsItsCachesToItself) {
  ASSERT_EQ(Init(), S_OK);
  auto real = Output("N7!C1");
  ASSERT_EQ(real->put_VoltageLevel(2.0), S_OK);
  auto simulated = CreateDriver();
  ASSERT_EQ(simulated->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, "Simulate=true"), S_OK);
  auto output = OutputOf(*simulated, "N7!C1");
  ASSERT_TRUE(output);
  double value = -1;
  ASSERT_EQ(output->get_VoltageLevel(&value), S_OK);
  EXPECT_EQ(value, 0.0);
  ASSERT_EQ(output->put_VoltageLevel(9.0), S_OK);
  ASSERT_EQ(simulated->Close(), S_OK);
  ClearLog();
  ASSERT_EQ(real->put_VoltageLevel(2.0), S_OK);  // still cached: nothing sent
  ASSERT_EQ(real->get_VoltageLevel(&value), S_OK);
  EXPECT_EQ(value, 2.0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DriverTest, SimulateSwitchedOnAndOffAfterAConnection) {
  ASSERT_EQ(Init(), S_OK);
  auto op = As<ivi::IIviDriverOperation>();
  EXPECT_EQ(op->put_Simulate(VARIANT_TRUE), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(2.0), S_OK);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(op->put_Simulate(VARIANT_FALSE), S_OK);
}

// Simulate switched on and back off on a connected driver leaves no trace in
// what this driver, the controller or anyone else holds: the selection, the
// caches and the boards found while simulating are forgotten. N2!C1 is a
// 60 V channel that the driver knew before, N1!C2 a 36 V one it first used
// while simulating (where every channel is a 48 V board 34).
TEST_F(DriverTest, SimulateSwitchedAtRunTimeLeavesNoTraceInThisSession) {
  ASSERT_EQ(Init(), S_OK);
  Sim().ModifyChannel(2, 1, [](sim::ChannelState& ch) { ch.voltage = 2.0; });
  auto n21 = Output("N2!C1");
  ASSERT_EQ(Output("N1!C1")->put_VoltageLevel(1.0), S_OK);  // the controller's selection: N1!C1
  auto op = As<ivi::IIviDriverOperation>();
  ASSERT_EQ(op->put_Simulate(VARIANT_TRUE), S_OK);
  ClearLog();
  ASSERT_EQ(n21->put_VoltageLevel(7.0), S_OK);
  auto n12 = Output("N1!C2");
  int32_t type = 0;
  ASSERT_EQ(n12->get_OPType(&type), S_OK);
  EXPECT_EQ(type, 34);
  ASSERT_EQ(n12->put_VoltageLevel(45.0), S_OK);
  EXPECT_TRUE(Sim().Log().empty());
  ASSERT_EQ(op->put_Simulate(VARIANT_FALSE), S_OK);
  ClearLog();

  // VoltageLevel reads what the controller holds, and 9.0 goes to N2!C1.
  double value = 0;
  ASSERT_EQ(n21->get_VoltageLevel(&value), S_OK);
  EXPECT_EQ(value, 2.0);
  ASSERT_EQ(n21->put_VoltageLevel(9.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 2", "VSET?", "VSET 9.00000"}));  // channel 1 was selected
  EXPECT_DOUBLE_EQ(Sim().Channel(2, 1).voltage, 9.0);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 1).voltage, 1.0);
  // 7.0 really goes out.
  ClearLog();
  ASSERT_EQ(n21->put_VoltageLevel(7.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"VSET 7.00000"}));
  EXPECT_DOUBLE_EQ(Sim().Channel(2, 1).voltage, 7.0);
  // The channel first used while simulating is asked for its real board,
  // through the output the client still holds as through the collection.
  ClearLog();
  ASSERT_EQ(n12->get_OPType(&type), S_OK);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(Messages(), (Strings{"[BOARD? 1", "[NODE 1", "[EEPR? 2,2"}));
  std::string track;
  ASSERT_EQ(n12->get_TrackName(&track), S_OK);
  EXPECT_EQ(track, "JOX36-1.5");
  ClearLog();
  EXPECT_EQ(n12->put_VoltageLevel(45.0), E_IVI_INVALID_VALUE);
  EXPECT_EQ(Messages(), (Strings{"NODE 1", "CH 2"}));  // the selection comes before the range check
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 2).voltage, 0.0);
  ASSERT_EQ(Output("N1!C2")->put_VoltageLevel(36.0), S_OK);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 2).voltage, 36.0);
}

// The same for a second session on the controller that never simulated.
TEST_F(DriverTest, SimulateSwitchedAtRunTimeLeavesNoTraceInAnotherSession) {
  ASSERT_EQ(Init(), S_OK);
  auto other = CreateDriver();
  ASSERT_EQ(other->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, "DriverSetup=HashCode:FFFFFFFFF"), S_OK);
  auto otherN21 = OutputOf(*other, "N2!C1");
  ASSERT_TRUE(otherN21);
  Sim().ModifyChannel(2, 1, [](sim::ChannelState& ch) { ch.voltage = 2.0; });
  ASSERT_EQ(Output("N1!C1")->put_VoltageLevel(1.0), S_OK);  // the controller's selection: N1!C1
  auto op = As<ivi::IIviDriverOperation>();
  ASSERT_EQ(op->put_Simulate(VARIANT_TRUE), S_OK);
  ClearLog();
  ASSERT_EQ(Output("N2!C1")->put_VoltageLevel(7.0), S_OK);
  EXPECT_TRUE(Sim().Log().empty());
  for (const bool simulating : {true, false}) {
    SCOPED_TRACE(simulating ? "while the first session simulates" : "after it stopped");
    if (!simulating) {
      ASSERT_EQ(op->put_Simulate(VARIANT_FALSE), S_OK);
    }
    ASSERT_EQ(Output("N1!C1")->put_VoltageLevel(1.0), S_OK);
    ClearLog();
    double value = 0;
    ASSERT_EQ(otherN21->get_VoltageLevel(&value), S_OK);
    EXPECT_EQ(value, simulating ? 2.0 : 7.0);
    ASSERT_EQ(otherN21->put_VoltageLevel(9.0), S_OK);
    ASSERT_EQ(otherN21->put_VoltageLevel(7.0), S_OK);
    // Its own selection (channel 1 was selected), and its own cache: 7.0
    // after 9.0 goes out.
    if (simulating) {
      EXPECT_EQ(Messages(), (Strings{"NODE 2", "VSET?", "VSET 9.00000", "VSET 7.00000"}));
    } else {
      EXPECT_EQ(Messages(), (Strings{"NODE 2", "VSET 9.00000", "VSET 7.00000"}));
    }
    EXPECT_DOUBLE_EQ(Sim().Channel(2, 1).voltage, 7.0);
    EXPECT_DOUBLE_EQ(Sim().Channel(1, 1).voltage, 1.0);
  }
  other->Close();
}

// Switching Simulate is whole or nothing: when the caches of the other
// side cannot be had, nothing changes and the driver goes on as it was.
TEST_F(DriverTest, SimulateThatCannotSwitchChangesNothing) {
  if (!NoDescriptorsLeft::kUsable) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(1.0), S_OK);
  ShortenTimeoutOf(*driver_);
  auto op = As<ivi::IIviDriverOperation>();
  // Made in a new process: no descriptor left there to open a cache with.
  EXPECT_EXIT(
      {
        bool exhausted = false;
        HRESULT hr = S_OK;
        {
          NoDescriptorsLeft none;
          exhausted = none.Exhausted();
          hr = op->put_Simulate(VARIANT_TRUE);
        }
        const std::string description = TakeError().description;
        VARIANT_BOOL simulate = VARIANT_TRUE;
        op->get_Simulate(&simulate);
        const HRESULT real = output->put_VoltageLevel(2.5);
        const bool ok = exhausted && FAILED(hr) && description.find("put_Simulate") != std::string::npos &&
                        simulate == VARIANT_FALSE && real == S_OK && Sim().Channel(7, 1).voltage == 2.5;
        std::fprintf(stderr, "exhausted %d put_Simulate %08x \"%s\" simulate %d real %08x\n", exhausted,
                     static_cast<unsigned>(hr), description.c_str(), simulate, static_cast<unsigned>(real));
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- no exception leaves the driver

// The instrument mutex that cannot be had fails Initialize with a status
// that names it; the host goes on. Each case runs in a new process of this
// program, where the driver's library loads afresh and so opens its mutex
// anew: the object folder another user owns (for root; a link in its place
// otherwise), or something else where the mutex's own object should be.
void ExpectInitializeFailsWith(const std::function<bool()>& spoil, HRESULT expected) {
  sim::InProcess::Enable();
  const std::filesystem::path folder = os::NamedObjectFolder();
  std::filesystem::remove_all(folder);
  const bool spoiled = spoil();
  auto driver = CreateDriver();
  const HRESULT hr = driver ? driver->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, "") : E_POINTER;
  const std::string description = TakeError().description;
  VARIANT_BOOL initialized = VARIANT_TRUE;
  if (driver) driver->get_Initialized(&initialized);
  const bool ok = spoiled && hr == expected && initialized == VARIANT_FALSE &&
                  description.find("in the method \"Initialize\"") != std::string::npos &&
                  description.find("\"VandrelInstrDrv\"") != std::string::npos;
  std::fprintf(stderr, "spoiled %d Initialize %08x \"%s\"\n", spoiled, static_cast<unsigned>(hr), description.c_str());
  std::_Exit(ok ? 0 : 1);
}

TEST(NoExceptionLeavesTheDriver, InstrumentMutexThatCannotBeHad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExpectInitializeFailsWith(
                  [] {
                    const std::filesystem::path folder = os::NamedObjectFolder();
                    if (::geteuid() != 0) {
                      std::filesystem::create_directory_symlink(folder.parent_path(), folder);
                      return true;
                    }
                    std::filesystem::create_directory(folder);
                    return ::chown(folder.c_str(), 65534, 65534) == 0;
                  },
                  E_ACCESSDENIED),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExpectInitializeFailsWith(
                  [] {
                    const std::filesystem::path folder = os::NamedObjectFolder();
                    std::filesystem::create_directory(folder);
                    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
                    return std::filesystem::create_directory(folder / "mutex.VandrelInstrDrv");
                  },
                  E_FAIL),
              ::testing::ExitedWithCode(0), "");
}

// A shared cache block that cannot be had fails Initialize with a status;
// the host goes on, and a later Initialize works.
TEST_F(DriverTest, CacheBlockThatCannotBeHad) {
  if (!NoDescriptorsLeft::kUsable) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  EXPECT_EXIT(
      {
        bool exhausted = false;
        HRESULT hr = S_OK;
        {
          NoDescriptorsLeft none;
          exhausted = none.Exhausted();
          hr = driver_->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, "DriverSetup=HashCode:8");
        }
        const std::string description = TakeError().description;
        VARIANT_BOOL initialized = VARIANT_TRUE;
        driver_->get_Initialized(&initialized);
        const bool ok = exhausted && FAILED(hr) && initialized == VARIANT_FALSE &&
                        description.find("in the method \"Initialize\"") != std::string::npos;
        std::fprintf(stderr, "exhausted %d Initialize %08x \"%s\"\n", exhausted, static_cast<unsigned>(hr),
                     description.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Init(), S_OK);
}

TEST_F(DriverTest, CloseAndInitializeAgain) {
  ASSERT_EQ(Init(), S_OK);
  auto before = Output("N1!C1");
  ASSERT_EQ(driver_->Close(), S_OK);
  int32_t count = -1;
  ASSERT_EQ(Outputs()->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // An output kept beyond Close no longer works and no longer knows its board.
  EXPECT_EQ(before->put_VoltageLevel(1.0), E_IVI_NOT_INITIALIZED);
  int32_t type = -1;
  ASSERT_EQ(before->get_OPType(&type), S_OK);
  EXPECT_EQ(type, 0);
  std::string track = "x";
  ASSERT_EQ(before->get_TrackName(&track), S_OK);
  EXPECT_EQ(track, "");
  double minimum = 0, maximum = 0;  // the ratings went with the track
  EXPECT_EQ(before->QueryVoltageLevelMinMax(&minimum, &maximum), E_IVI_UNKNOWN_CHANNEL_NAME);
  ASSERT_EQ(Init({}, kSerial), S_OK);
  auto after = Output("N1!C1");
  EXPECT_NE(static_cast<void*>(after.Get()), static_cast<void*>(before.Get()));
  ASSERT_EQ(after->put_VoltageLevel(1.0), S_OK);
}

TEST_F(DriverTest, CloseClosesTheSessionWhateverSimulateSaysNow) {
  ASSERT_EQ(Init(), S_OK);
  ASSERT_EQ(As<ivi::IIviDriverOperation>()->put_Simulate(VARIANT_TRUE), S_OK);
  ASSERT_EQ(driver_->Close(), S_OK);
  // The simulated resource counts open sessions: a new driver can open it
  // exclusively only when the first one's session is closed.
  com::ComPtr<IUnknown> session;
  ASSERT_EQ(driver_->get_VisaSession(session.Put()), S_OK);
  ASSERT_TRUE(session);
  auto message = com::ComPtr<visacom::IMessage>();
  ASSERT_EQ(com::QueryInterface(session.Get(), message.Put()), S_OK);
  int32_t written = 0;
  EXPECT_TRUE(FAILED(message->WriteString("*IDN?\n", &written)));
}

// ---------------------------------------------------------------- sub-objects outlive the driver

TEST_F(DriverTest, SubObjectsAfterTheDriverIsGone) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  auto outputs = Outputs();
  com::ComPtr<ivi::IIviDCPwrTrigger> trigger;
  ASSERT_EQ(As<ivi::IIviDCPwr>()->get_Trigger(trigger.Put()), S_OK);
  com::ComPtr<IUnknown> session;
  ASSERT_EQ(driver_->get_VisaSession(session.Put()), S_OK);
  auto message = com::ComPtr<visacom::IMessage>();
  ASSERT_EQ(com::QueryInterface(session.Get(), message.Put()), S_OK);
  driver_.Reset();
  // The instrument's session closed with the driver object, though its
  // outputs live on.
  int32_t written = 0;
  EXPECT_TRUE(FAILED(message->WriteString("*IDN?\n", &written)));
  EXPECT_EQ(output->put_VoltageLevel(1.0), E_IVI_NOT_INITIALIZED);
  double value = 0;
  EXPECT_EQ(output->get_VoltageLevel(&value), E_IVI_NOT_INITIALIZED);
  VARIANT_BOOL state = VARIANT_FALSE;
  EXPECT_EQ(output->QueryState(0, &state), E_IVI_NOT_INITIALIZED);
  com::ComPtr<IVandrel7300Output> again;
  EXPECT_EQ(outputs->get_Item("N7!C1", again.Put()), E_IVI_NOT_INITIALIZED);
  com::ComPtr<IVandrel7300> root;
  EXPECT_EQ(com::QueryInterface(outputs.Get(), root.Put()), E_NOINTERFACE);
  EXPECT_EQ(trigger->Initiate(), E_IVI_METHOD_NOT_SUPPORTED);
}

// A client keeps an output and calls it on one thread while another thread
// closes the driver or releases its last reference: a member under way ends
// with its own status, one begun after the end gets E_IVI_NOT_INITIALIZED,
// and none touches the session or caches the end tears down. The members: a
// get and an equal put the cache answers, a put that goes out, and a
// measurement, which is never cached.
TEST_F(DriverTest, KeptOutputRacingTheDriversEnd) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRounds = 150;
  constexpr auto kTimePerEnd = std::chrono::seconds(2);
  // How many members the client makes before the end comes cycles over
  // rounds, so the end lands on each kind of member, early and late.
  constexpr int kLeadCycle = 16;
  struct Member {
    const char* name;
    HRESULT (*call)(IVandrel7300Output& output, int turn);
  };
  static constexpr Member kMembers[] = {
      {"cached get_VoltageLevel",
       [](IVandrel7300Output& o, int) {
         double v = 0;
         return o.get_VoltageLevel(&v);
       }},
      {"equal put_VoltageLevel", [](IVandrel7300Output& o, int) { return o.put_VoltageLevel(1.0); }},
      {"put_CurrentLimit", [](IVandrel7300Output& o, int turn) { return o.put_CurrentLimit(turn % 2 ? 0.5 : 0.25); }},
      {"Measure",
       [](IVandrel7300Output& o, int) {
         double v = 0;
         return o.Measure(Vandrel7300MeasurementVoltage, &v);
       }},
  };
  enum class End { Close, Release };
  for (const End end : {End::Close, End::Release}) {
    SCOPED_TRACE(end == End::Close ? "Close" : "last reference released");
    const auto deadline = Clock::now() + kTimePerEnd;
    for (int round = 0; round < kRounds && Clock::now() < deadline; ++round) {
      auto driver = CreateDriver();
      ASSERT_EQ(driver->Initialize(kSerial, VARIANT_TRUE, VARIANT_FALSE, "Cache=true, DriverSetup=HashCode:FFFFFFFFF"),
                S_OK);
      auto output = OutputOf(*driver, "N7!C1");
      ASSERT_TRUE(output);
      ASSERT_EQ(output->put_VoltageLevel(1.0), S_OK);  // cached, and the channel selected
      std::atomic<bool> ended{false};
      std::atomic<int> made{0};
      Strings wrong;  // the client's alone until it is joined
      std::thread client([&] {
        const auto check = [&](const Member& m, int turn, bool after) {
          const HRESULT hr = m.call(*output, turn);
          if (hr == E_IVI_NOT_INITIALIZED || (hr == S_OK && !after)) return;
          char code[16];
          std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
          wrong.push_back(std::string(m.name) + (after ? " after" : " during") + " the end: " + code);
        };
        constexpr int kKinds = static_cast<int>(std::size(kMembers));
        int i = 0;
        for (; !ended.load(); ++i, ++made) check(kMembers[i % kKinds], i / kKinds, false);
        for (const Member& m : kMembers) check(m, i, true);
      });
      while (made.load() < round % kLeadCycle) std::this_thread::yield();
      if (end == End::Close) {
        driver->Close();
      } else {
        driver.Reset();
      }
      ended = true;
      client.join();
      ASSERT_TRUE(wrong.empty()) << "round " << round << ": " << ::testing::PrintToString(wrong);
    }
  }
}

// A client keeps the outputs collection and the trigger and asks them for the
// driver's root interface while another thread releases the driver object's
// last reference: each query gets the driver object while it lives (and then
// keeps it alive) or E_NOINTERFACE once it is going; none revives an object
// on its way out. The sanitizer build runs this too.
TEST_F(DriverTest, RootQueriesOnKeptSubObjectsRacingTheDriversLastRelease) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (int round = 0; round < 200 && Clock::now() < deadline; ++round) {
    auto driver = CreateDriver();
    com::ComPtr<IVandrel7300Outputs> outputs;
    com::ComPtr<IVandrel7300Trigger> trigger;
    ASSERT_EQ(driver->get_Outputs(outputs.Put()), S_OK);
    ASSERT_EQ(driver->get_Trigger(trigger.Put()), S_OK);
    std::atomic<bool> ended{false};
    std::atomic<int> asked{0}, wrong{0};
    std::thread client([&] {
      for (int i = 0; !ended.load() || i % 8 != 0; ++i, ++asked) {
        IUnknown* sub = i % 2 ? static_cast<IUnknown*>(outputs.Get()) : static_cast<IUnknown*>(trigger.Get());
        const bool after = ended.load();  // the driver object's last reference is gone
        com::ComPtr<ivi::IIviDCPwr> root;
        const HRESULT hr = sub->QueryInterface(ivi::IIviDCPwr::kIid, root.PutVoid());
        if (hr != S_OK && hr != E_NOINTERFACE) ++wrong;
        if (after && hr != E_NOINTERFACE) ++wrong;
      }
    });
    while (asked.load() < round % 16) std::this_thread::yield();
    driver.Reset();
    ended = true;
    client.join();
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
  }
}

TEST_F(DriverTest, SubObjectsPassRootQueriesToTheDriver) {
  ASSERT_EQ(Init(), S_OK);
  com::ComPtr<IVandrel7300> root;
  ASSERT_EQ(com::QueryInterface(Outputs().Get(), root.Put()), S_OK);
  EXPECT_EQ(static_cast<void*>(root.Get()), static_cast<void*>(driver_.Get()));
  com::ComPtr<ivi::IIviDCPwrOutputs> dcOutputs;
  ASSERT_EQ(com::QueryInterface(driver_.Get(), dcOutputs.Put()), S_OK);
  com::ComPtr<ivi::IIviDCPwr> dcRoot;
  ASSERT_EQ(com::QueryInterface(dcOutputs.Get(), dcRoot.Put()), S_OK);
}

// The driver object answers for its outputs collection and its trigger with
// the very objects its properties hand out (the C wrapper asks it so).
TEST_F(DriverTest, DriverAnswersForItsOutputsAndTriggerWithTheirOwnObjects) {
  ASSERT_EQ(Init(), S_OK);
  const auto same = [&](auto fromProperty, const IID& iid) {
    com::ComPtr<IUnknown> asked;
    ASSERT_EQ(driver_->QueryInterface(iid, asked.PutVoid()), S_OK) << com::FormatGuid(iid);
    EXPECT_EQ(asked.Get(), static_cast<IUnknown*>(fromProperty.Get())) << com::FormatGuid(iid);
  };
  com::ComPtr<ivi::IIviDCPwrOutputs> dcOutputs;
  com::ComPtr<ivi::IIviDCPwrTrigger> dcTrigger;
  ASSERT_EQ(As<ivi::IIviDCPwr>()->get_Outputs(dcOutputs.Put()), S_OK);
  ASSERT_EQ(As<ivi::IIviDCPwr>()->get_Trigger(dcTrigger.Put()), S_OK);
  same(dcOutputs, ivi::IIviDCPwrOutputs::kIid);
  same(dcTrigger, ivi::IIviDCPwrTrigger::kIid);
  same(Outputs(), IVandrel7300Outputs::kIid);
  com::ComPtr<IVandrel7300Trigger> trigger;
  ASSERT_EQ(As<IVandrel7300>()->get_Trigger(trigger.Put()), S_OK);
  same(trigger, IVandrel7300Trigger::kIid);
  // Its own interfaces and its identity stay its own.
  com::ComPtr<IUnknown> identity;
  ASSERT_EQ(driver_->QueryInterface(IUnknown::kIid, identity.PutVoid()), S_OK);
  com::ComPtr<ivi::IIviDriver> driver;
  ASSERT_EQ(com::QueryInterface(driver_.Get(), driver.Put()), S_OK);
  EXPECT_NE(identity.Get(), static_cast<IUnknown*>(dcOutputs.Get()));
}

// ---------------------------------------------------------------- attribute engine

TEST_F(DriverTest, TwoEqualPutsPutOneVsetOnTheWire) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(5.0), S_OK);
  ASSERT_EQ(output->put_VoltageLevel(5.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 7", "CH 1", "VSET 5.00000"}));
  EXPECT_DOUBLE_EQ(Sim().Channel(7, 1).voltage, 5.0);
}

// Cache on, Cache off and Simulate: what two equal puts and two gets send.
TEST_F(DriverTest, CacheMatrix) {
  struct Case {
    const char* options;
    Strings wire;
  } cases[] = {
      {"Cache=true", {"NODE 7", "CH 1", "VSET 5.00000"}},
      {"Cache=false",
       {"NODE 7", "CH 1", "VSET 5.00000", "NODE 7", "CH 1", "VSET 5.00000", "NODE 7", "CH 1", "VSET?", "NODE 7",
        "CH 1", "VSET?"}},
      {"Simulate=true", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Init(c.options), S_OK);
    auto output = Output("N7!C1");
    double value = 0;
    ASSERT_EQ(output->put_VoltageLevel(5.0), S_OK);
    ASSERT_EQ(output->put_VoltageLevel(5.0), S_OK);
    ASSERT_EQ(output->get_VoltageLevel(&value), S_OK);
    ASSERT_EQ(output->get_VoltageLevel(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 5.0);
    EXPECT_EQ(Messages(), c.wire);
    ASSERT_EQ(driver_->Close(), S_OK);
  }
}

TEST_F(DriverTest, CacheOffClearsTheCaches) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(5.0), S_OK);
  ClearLog();
  ASSERT_EQ(As<ivi::IIviDriverOperation>()->put_Cache(VARIANT_FALSE), S_OK);
  ASSERT_EQ(As<ivi::IIviDriverOperation>()->put_Cache(VARIANT_TRUE), S_OK);
  double value = 0;
  ASSERT_EQ(output->get_VoltageLevel(&value), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 7", "CH 1", "VSET?"}));
  EXPECT_DOUBLE_EQ(value, 5.0);
}

TEST_F(DriverTest, CachePutBeforeInitializeStoresTheOption) {
  auto op = As<ivi::IIviDriverOperation>();
  EXPECT_EQ(op->put_Cache(VARIANT_FALSE), E_IVI_NOT_INITIALIZED);
  VARIANT_BOOL on = VARIANT_TRUE;
  ASSERT_EQ(op->get_Cache(&on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
}

TEST_F(DriverTest, RangeCheckEdges) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");  // DGX60-3 on a board of code 34: up to 63 V
  EXPECT_EQ(output->put_VoltageLevel(63.0 + 5e-15), S_OK);
  EXPECT_EQ(output->put_VoltageLevel(63.0001), E_IVI_INVALID_VALUE);
  EXPECT_NE(TakeError().description.find("63.000100"), std::string::npos);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(output->put_VoltageLevel(bad), E_IVI_INVALID_VALUE) << bad;
  // With RangeCheck off the value goes out, but a value without a wire form never does.
  ASSERT_EQ(As<ivi::IIviDriverOperation>()->put_RangeCheck(VARIANT_FALSE), S_OK);
  ClearLog();
  EXPECT_EQ(output->put_VoltageLevel(70.0), S_OK);
  EXPECT_EQ(output->put_VoltageLevel(std::numeric_limits<double>::quiet_NaN()), E_IVI_INVALID_VALUE);
  EXPECT_EQ(Messages(), (Strings{"VSET 70.00000"}));
  // RangeCheck back on: the value the cache holds is refused all the same.
  ASSERT_EQ(As<ivi::IIviDriverOperation>()->put_RangeCheck(VARIANT_TRUE), S_OK);
  EXPECT_EQ(output->put_VoltageLevel(70.0), E_IVI_INVALID_VALUE);
}

// A get the cache answers and a put of the value it holds take neither the
// instrument mutex nor a selection. Raced by another session that puts on
// the channel and, now and then, on its neighbour (the members then take the
// frame), every get reads a value one of them put; afterwards a put of the
// value the other session replaced goes out again, to its channel.
TEST_F(DriverTest, CachedMembersRacingAnotherSession) {
  ASSERT_EQ(Init(), S_OK);
  auto other = CreateDriver();
  ASSERT_EQ(other->Initialize(kGpib, VARIANT_TRUE, VARIANT_FALSE, "DriverSetup=HashCode:FFFFFFFFF"), S_OK);
  auto mine = Output("N7!C1");
  auto theirs = OutputOf(*other, "N7!C1");
  auto neighbour = OutputOf(*other, "N7!C2");
  ASSERT_TRUE(mine && theirs && neighbour);
  ASSERT_EQ(mine->put_VoltageLevel(1.0), S_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<int> rounds{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (theirs->put_VoltageLevel(i % 2 ? 1.0 : 2.0) != S_OK) ++failures;
      if (i % 3 == 0 && neighbour->put_VoltageLevel(i % 2 ? 3.0 : 4.0) != S_OK) ++failures;
      ++rounds;
    }
  });
  int foreign = 0;
  // However the threads are scheduled, the writer has made its rounds.
  for (int i = 0; i < 20000 || rounds.load() < 100; ++i) {
    double level = 0;
    if (mine->get_VoltageLevel(&level) != S_OK) {
      ++failures;
    } else if (level != 1.0 && level != 2.0) {
      ++foreign;
    }
    if (i % 2 && mine->put_VoltageLevel(2.0) != S_OK) ++failures;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(foreign, 0);
  ASSERT_EQ(mine->put_VoltageLevel(2.0), S_OK);
  ASSERT_EQ(theirs->put_VoltageLevel(1.0), S_OK);
  ClearLog();
  ASSERT_EQ(mine->put_VoltageLevel(2.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"VSET 2.00000"}));
  EXPECT_DOUBLE_EQ(Sim().Channel(7, 1).voltage, 2.0);
  const double neighbourLevel = Sim().Channel(7, 2).voltage;
  EXPECT_TRUE(neighbourLevel == 3.0 || neighbourLevel == 4.0) << neighbourLevel;
  other->Close();
}

TEST_F(DriverTest, StatusQueryAfterARejectedWrite) {
  ASSERT_EQ(Init("QueryInstrStatus=true"), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(1.0), S_OK);
  // Header and value errors pending in the controller.
  Sim().Execute("BOGUS");
  Sim().Execute("CH 9");
  ASSERT_EQ(Sim().ErrorRegister(), 5);
  ClearLog();
  EXPECT_EQ(output->put_VoltageLevel(2.0), E_IVI_INSTRUMENT_STATUS);
  EXPECT_EQ(Messages(), (Strings{"VSET 2.00000", "ERR?"}));
  // The value did not stay cached: the next equal put goes out again.
  ClearLog();
  Sim().Execute("*CLS");
  EXPECT_EQ(output->put_VoltageLevel(2.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"VSET 2.00000", "ERR?"}));
  // The queued record comes first, without "ERR?".
  ClearLog();
  int32_t code = 0;
  std::string message;
  ASSERT_EQ(As<ivi::IIviDriverUtility>()->ErrorQuery(&code, &message), S_OK);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(message, "Header error;Value error;");
  EXPECT_TRUE(Messages().empty());
  // Then the controller's flags, now 0.
  ASSERT_EQ(As<ivi::IIviDriverUtility>()->ErrorQuery(&code, &message), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Messages(), (Strings{"ERR?"}));
}

TEST_F(DriverTest, ErrorQueryReportsATransportFailure) {
  ASSERT_EQ(Init(), S_OK);
  ShortenTimeoutOf(*driver_);
  Sim().InjectFault(sim::Fault::NoReply("ERR?"));
  int32_t code = 0;
  std::string message;
  EXPECT_TRUE(FAILED(As<ivi::IIviDriverUtility>()->ErrorQuery(&code, &message)));
}

TEST_F(DriverTest, ErrReplyToARealQueryIsNotSupported) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(4.0), S_OK);
  ASSERT_EQ(As<ivi::IIviDriverOperation>()->InvalidateAllAttributes(), S_OK);
  Sim().InjectFault(sim::Fault::ErrReply(4, "VSET?"));
  double value = 0;
  EXPECT_EQ(output->get_VoltageLevel(&value), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_EQ(output->get_VoltageLevel(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 4.0);
}

TEST_F(DriverTest, ResetSendsTheResetAndClearsTheCaches) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  ASSERT_EQ(output->put_VoltageLevel(4.0), S_OK);
  ClearLog();
  ASSERT_EQ(As<ivi::IIviDriverUtility>()->Reset(), S_OK);
  ASSERT_EQ(output->put_VoltageLevel(4.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"*RST@@", "NODE 7", "CH 1", "VSET 4.00000"}));
}

TEST_F(DriverTest, ResetWithDefaultsReportsAFailedReset) {
  ASSERT_EQ(Init(), S_OK);
  auto op = As<ivi::IIviDriverOperation>();
  ASSERT_EQ(op->put_RangeCheck(VARIANT_FALSE), S_OK);
  Sim().InjectFault(sim::Fault::DropLink("*RST@@"));
  EXPECT_TRUE(FAILED(As<ivi::IIviDriverUtility>()->ResetWithDefaults()));
  Sim().RestoreLink();
  ASSERT_EQ(As<ivi::IIviDriverUtility>()->ResetWithDefaults(), S_OK);
  VARIANT_BOOL on = VARIANT_FALSE;
  ASSERT_EQ(op->get_RangeCheck(&on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
}

TEST_F(DriverTest, InitializeWithResetResetsTheController) {
  ClearLog();
  ASSERT_EQ(driver_->Initialize(kGpib, VARIANT_TRUE, VARIANT_TRUE, ""), S_OK);
  EXPECT_EQ(Messages().back(), "*RST@@");
}

}  // namespace
}  // namespace vandrel7300::testing
