// The USB-TMC transport against a stand-in for the kernel's USB-TMC devices
// (fake_usbtmc) whose devices are the simulator: the search by USB ids, the
// transfers as the byte log shows them, device clear, the status byte, and
// devices that stop answering or go away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_usbtmc.h"
#include "sim/in_process.h"
#include "visa/visa.h"
#include "visa_test_util.h"

using namespace visa_test;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

sim::Controller& Model() { return sim::InProcess::Controller(); }

std::vector<std::string> FindAll(ViSession rm) {
  std::vector<std::string> found;
  ViFindList list = VI_NULL;
  ViUInt32 count = 0;
  char name[VI_FIND_BUFLEN] = {};
  if (viFindRsrc(rm, "?*INSTR", &list, &count, name) < 0) return found;
  found.push_back(name);
  for (ViUInt32 i = 1; i < count && viFindNext(list, name) >= 0; ++i) found.push_back(name);
  viClose(list);
  return found;
}

// ---------------------------------------------------------------- the search

TEST(UsbTmcSearch, FindsTheDeviceWhoseIdsAllMatch) {
  sim::InProcess::Enable();
  fake_usbtmc::Bus bus;
  const std::string a = bus.Plug({0xF1E2, 0x7330, "SN-A", 0});
  const std::string b = bus.Plug({0xF1E2, 0x7330, "SN-B", 2});
  const std::string c = bus.Plug({0xF1E2, 0x7331, "SN-A", 0});
  ViSession rm = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);

  struct Case {
    const char* name;
    const char* device;  // the node that answers; null: not found
  };
  const Case cases[] = {
      {"USB0::0xF1E2::0x7330::SN-A::INSTR", "usbtmc0"},
      {"USB0::0xF1E2::0x7330::SN-B::2::INSTR", "usbtmc1"},
      {"USB0::0xF1E2::0x7331::SN-A::INSTR", "usbtmc2"},
      {"usb0::61922::29488::SN-A", "usbtmc0"},             // decimal ids, another case, no class
      {"USB0::0xF1E3::0x7330::SN-A::INSTR", nullptr},      // vendor
      {"USB0::0xF1E2::0x7332::SN-A::INSTR", nullptr},      // product
      {"USB0::0xF1E2::0x7330::SN-C::INSTR", nullptr},      // serial number
      {"USB0::0xF1E2::0x7330::SN-B::INSTR", nullptr},      // interface 0, the device's is 2
      {"USB0::0xF1E2::0x7330::SN-B::1::INSTR", nullptr},   // interface
      {"USB0::0xF1E2::0x7330::SN-A::2::INSTR", nullptr},   // interface
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ViSession vi = VI_NULL;
    const ViStatus status = viOpen(rm, t.name, VI_NO_LOCK, 0, &vi);
    if (!t.device) {
      EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
      continue;
    }
    ASSERT_EQ(status, VI_SUCCESS) << Describe(status);
    Model().ClearLog();
    ASSERT_EQ(WriteText(vi, "*CLS"), VI_SUCCESS);
    ASSERT_FALSE(Model().Log().empty());
    EXPECT_EQ(Model().Log().back().link, t.device);
    EXPECT_EQ(Attribute<ViUInt16>(vi, VI_ATTR_INTF_TYPE), VI_INTF_USB);
    EXPECT_EQ(Attribute<ViUInt16>(vi, VI_ATTR_MANF_ID), 0xF1E2);
    viClose(vi);
  }

  const auto found = FindAll(rm);
  for (const std::string& name : {a, b, c}) EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
  EXPECT_EQ(b, "USB0::0xF1E2::0x7330::SN-B::2::INSTR");

  // A device that went away is neither found nor listed.
  bus.Unplug(a);
  ViSession vi = VI_NULL;
  EXPECT_EQ(viOpen(rm, a.c_str(), VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
  const auto after = FindAll(rm);
  EXPECT_EQ(std::find(after.begin(), after.end(), a), after.end());
  viClose(rm);
}

// ---------------------------------------------------------------- one open device

class UsbTmc : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable();
    resource_ = bus_.Plug({0xF1E2, 0x7330, "RMC-0012345", 0});
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm_, resource_.c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS) << Describe(VI_ERROR_RSRC_NFOUND);
    Model().ClearLog();
  }
  void TearDown() override {
    viClose(rm_);
    Model().RestoreLink();
  }

  fake_usbtmc::Bus bus_;
  std::string resource_;
  ViSession rm_ = VI_NULL;
  ViSession vi_ = VI_NULL;
};

TEST_F(UsbTmc, AWriteIsOneMessageEndedByEndAndAReadStopsAtEnd) {
  ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);
  const auto log = Model().Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].link, bus_.LinkName(resource_));
  EXPECT_EQ(log[0].bytes, "*IDN?");  // nothing added: END ends the message
  EXPECT_TRUE(log[0].end);
  const auto part = ReadText(vi_, 8);
  EXPECT_EQ(part.status, VI_SUCCESS_MAX_CNT);
  const auto rest = ReadText(vi_);
  EXPECT_EQ(rest.status, VI_SUCCESS);
  EXPECT_EQ(part.text + rest.text, "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");

  // Without END the message stays open until a write that ends it.
  viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_FALSE);
  Model().ClearLog();
  ASSERT_EQ(WriteText(vi_, "UNMASK 2"), VI_SUCCESS);
  EXPECT_TRUE(Model().Messages().empty());
  viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_TRUE);
  ASSERT_EQ(WriteText(vi_, ";UNMASK?"), VI_SUCCESS);
  EXPECT_EQ(Model().Messages(), std::vector<std::string>{"UNMASK 2;UNMASK?"});
  EXPECT_EQ(ReadText(vi_).text, "2\n");
}

TEST_F(UsbTmc, StatusByteByItsIoctlAndDeviceClear) {
  Model().SetForcedStatusBits(sim::kStbRequestService);
  ViUInt16 stb = 0;
  ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
  Model().SetForcedStatusBits(0);
  EXPECT_EQ(stb, sim::kStbRequestService);
  ASSERT_EQ(Model().Log().size(), 1u);  // a serial poll, not a query
  EXPECT_EQ(Model().Log()[0].kind, sim::LogEntry::Kind::SerialPoll);

  // A device clear drops the reply that was not read.
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 150);
  ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);
  ASSERT_EQ(viClear(vi_), VI_SUCCESS);
  EXPECT_EQ(Model().Log().back().kind, sim::LogEntry::Kind::Clear);
  const auto r = ReadText(vi_);
  EXPECT_EQ(r.status, VI_ERROR_TMO);
  EXPECT_EQ(r.text, "");
}

TEST_F(UsbTmc, AReplyThatDoesNotComeGivesTheTimeOutStatusInTime) {
  Model().InjectFault(sim::Fault::NoReply("*IDN?", -1));
  struct Case {
    ViUInt32 ms;
    Clock::duration least;
  };
  // 20 ms is below the kernel driver's least time-out, which then applies
  // (the device's own 5 s time-out must not).
  for (const Case& t : {Case{20, 100ms}, Case{300, 300ms}}) {
    SCOPED_TRACE(t.ms);
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, t.ms);
    ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);
    const auto start = Clock::now();
    const auto r = ReadText(vi_);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.status, VI_ERROR_TMO);
    EXPECT_EQ(r.text, "");
    EXPECT_GE(took, t.least - 5ms);
    EXPECT_LT(took, 2s);  // not the driver's own 5 s
  }
}

// Every kind of call, for the devices that fail below.
struct Call {
  const char* name;
  std::function<ViStatus(ViSession)> run;
};
const Call kCalls[] = {
    {"write", [](ViSession vi) { return WriteText(vi, "VSET 1.5"); }},
    {"read", [](ViSession vi) { return ReadText(vi).status; }},
    {"status byte", [](ViSession vi) {
       ViUInt16 stb = 0;
       return viReadSTB(vi, &stb);
     }},
    {"device clear", [](ViSession vi) { return viClear(vi); }},
};

// The device is there but answers nothing at all: every call times out.
TEST_F(UsbTmc, ADeviceThatStopsAnsweringTimesOut) {
  Model().InjectFault(sim::Fault::DropLink("*IDN?"));
  ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);  // the device took it, then went silent
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 150);
  for (const Call& call : kCalls) EXPECT_EQ(call.run(vi_), VI_ERROR_TMO) << call.name;
  Model().RestoreLink();
  ASSERT_EQ(viClear(vi_), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi_, "ERR?"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).text, "0\n");
}

// The device goes away while a read waits for its reply: the read fails at
// once, and so does every call after it; nothing reaches the controller.
TEST_F(UsbTmc, ADeviceThatGoesAwayMidExchangeFailsEveryCall) {
  Model().InjectFault(sim::Fault::NoReply("*IDN?"));
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000);
  ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);
  const auto start = Clock::now();
  auto pending = std::async(std::launch::async, [this] { return ReadText(vi_); });
  std::this_thread::sleep_for(100ms);
  bus_.Unplug(resource_);
  const auto r = pending.get();
  EXPECT_EQ(r.status, VI_ERROR_CONN_LOST);
  EXPECT_LT(Clock::now() - start, 2s);

  Model().ClearLog();
  for (const Call& call : kCalls) EXPECT_EQ(call.run(vi_), VI_ERROR_CONN_LOST) << call.name;
  EXPECT_NE(Describe(VI_ERROR_CONN_LOST).find("is gone"), std::string::npos) << Describe(VI_ERROR_CONN_LOST);
  EXPECT_TRUE(Model().Log().empty());
}

}  // namespace
