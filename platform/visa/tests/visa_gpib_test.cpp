// The GPIB transport against a stand-in for the system's GPIB library (run
// with LD_LIBRARY_PATH pointing at it) whose devices are the simulator.
#include <gtest/gtest.h>

#include "sim/in_process.h"
#include "visa/visa.h"
#include "visa_test_util.h"

using namespace visa_test;

namespace {

// Fixture: SetUp enables the in-process simulator before the manager opens, so the GPIB name
// reaches the simulated controller, and every test starts with vi_ open at board 0, primary
// address 5.
class Gpib : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable();
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    // If the open fails, the streamed Describe text carries the recorded reason the resource was
    // not found, such as a missing library.
    ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", VI_NO_LOCK, 0, &vi_), VI_SUCCESS) << Describe(VI_ERROR_RSRC_NFOUND);
  }
  // Only the manager is closed; vi_ was opened through it, and closing a manager closes its own
  // sessions.
  void TearDown() override { viClose(rm_); }
  sim::Controller& Model() { return sim::InProcess::Controller(); }

  ViSession rm_ = VI_NULL;
  ViSession vi_ = VI_NULL;
};

TEST_F(Gpib, DescribesItself) {
  EXPECT_EQ(Attribute<ViUInt16>(vi_, VI_ATTR_INTF_TYPE), VI_INTF_GPIB);
  EXPECT_EQ(Attribute<ViUInt16>(vi_, VI_ATTR_GPIB_PRIMARY_ADDR), 5);
  // The name GPIB0::5::INSTR gives no secondary address, and this is the value reported for that
  // case.
  EXPECT_EQ(Attribute<ViUInt16>(vi_, VI_ATTR_GPIB_SECONDARY_ADDR), 0xFFFF);
}

TEST_F(Gpib, WriteWithEndAndReadUntilEnd) {
  Model().ClearLog();
  // One write is logged as one bus transfer, and with END enabled by default its last byte carries
  // END.
  ASSERT_EQ(WriteText(vi_, "*CLS"), VI_SUCCESS);
  ASSERT_EQ(Model().Log().size(), 1u);
  EXPECT_TRUE(Model().Log()[0].end);
  ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);
  // A count of 8 stops the read before the END byte, so the status is VI_SUCCESS_MAX_CNT and the
  // rest of the reply waits for the next read.
  auto part = ReadText(vi_, 8);
  EXPECT_EQ(part.status, VI_SUCCESS_MAX_CNT);
  auto rest = ReadText(vi_);
  EXPECT_EQ(rest.status, VI_SUCCESS);
  EXPECT_EQ(part.text + rest.text, "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
}

TEST_F(Gpib, WithoutEndTheMessageStaysOpen) {
  viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_FALSE);
  Model().ClearLog();
  // With END disabled the transfer never completes a message, so the controller records no
  // message.
  ASSERT_EQ(WriteText(vi_, "UNMASK 2"), VI_SUCCESS);
  EXPECT_TRUE(Model().Messages().empty());
}

TEST_F(Gpib, SerialPollClearAndTimeOut) {
  Model().SetForcedStatusBits(0x40);
  ViUInt16 stb = 0;
  ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
  EXPECT_EQ(stb, 0x40);
  EXPECT_EQ(Model().Log().back().kind, sim::LogEntry::Kind::SerialPoll);
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 100);
  ASSERT_EQ(WriteText(vi_, "*IDN?"), VI_SUCCESS);
  // The clear drops the pending reply to *IDN?, so the read finds nothing and times out after the
  // 100 ms set above.
  ASSERT_EQ(viClear(vi_), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).status, VI_ERROR_TMO);
}

TEST_F(Gpib, NoListenerWhenTheLinkIsDown) {
  // With the link down, a write finds no listener on the bus; RestoreLink brings the shared
  // controller back for the tests that follow.
  Model().InjectFault(sim::Fault::DropLink());
  EXPECT_EQ(WriteText(vi_, "*IDN?"), VI_ERROR_NLISTENERS);
  Model().RestoreLink();
}

TEST(GpibBoards, UnconfiguredBoardIsNotFound) {
  sim::InProcess::Enable();
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  // Board 0 is the only board tested to open, and board 3 is refused with a reason that names it.
  EXPECT_EQ(viOpen(rm, "GPIB3::5::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
  EXPECT_NE(Describe(VI_ERROR_RSRC_NFOUND).find("board 3"), std::string::npos);
  viClose(rm);
}

}  // namespace
