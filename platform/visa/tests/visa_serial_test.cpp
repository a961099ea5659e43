// Serial resources over pseudo-terminals: against a bare peer on the master
// side for the exact bytes, line settings and read endings, and against the
// simulator served on a pty for whole exchanges.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sim/controller.h"
#include "sim/server.h"
#include "visa/visa.h"
#include "visa_test_util.h"

using namespace visa_test;
using namespace std::chrono_literals;

namespace {

// The master side of a pseudo-terminal, standing for the instrument.
class PtyPeer {
 public:
  PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    char name[128];
    ptsname_r(master_, name, sizeof name);
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);  // keeps the line up and lets us see its settings
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
  }
  ~PtyPeer() {
    close(slave_);
    if (master_ >= 0) close(master_);
  }
  std::string Resource() const { return "ASRL" + path_ + "::INSTR"; }
  void Send(std::string_view bytes) const { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the instrument received, waiting until `expected` bytes came or a generous time passed.
  std::string Receive(size_t expected) const { return ReceiveOn(master_, expected); }
  // Nothing more arrives within a short while.
  bool Quiet() const {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 100) == 0;
  }
  // Waits until bytes sent to the terminal are readable on its side.
  bool ArrivedAtTerminal() const {
    pollfd p{slave_, POLLIN, 0};
    return poll(&p, 1, 10000) == 1;
  }
  // The instrument goes away: the terminal is hung up.
  void Hangup() {
    close(master_);
    master_ = -1;
  }
  termios LineSettings() const {
    termios tio{};
    tcgetattr(slave_, &tio);
    return tio;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

using SerialPeer = PeerSession<PtyPeer>;

TEST_F(SerialPeer, WriteSendsExactlyTheCallersBytes) {
  ViUInt32 n = 0;
  ASSERT_EQ(WriteText(vi_, "*CLS\n", &n), VI_SUCCESS);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(peer_.Receive(5), "*CLS\n");
  ASSERT_EQ(WriteText(vi_, "VSET 12.50000"), VI_SUCCESS);  // END adds nothing on a serial line
  EXPECT_EQ(peer_.Receive(13), "VSET 12.50000");
  EXPECT_TRUE(peer_.Quiet());
}

TEST_F(SerialPeer, EnabledTerminationCharacterEndsEachRead) {
  viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  peer_.Send("AB\nCD\n");
  auto first = ReadText(vi_);
  EXPECT_EQ(first.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(first.text, "AB\n");
  auto second = ReadText(vi_);
  EXPECT_EQ(second.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(second.text, "CD\n");
}

TEST_F(SerialPeer, OtherTerminationCharacter) {
  viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r');
  peer_.Send("12\r\n");
  EXPECT_EQ(ReadText(vi_).text, "12\r");
}

TEST_F(SerialPeer, WithoutTerminationCharacterAReadEndsAtTheCountOrTheTimeOut) {
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 200);
  peer_.Send("AB\nCDE");
  auto first = ReadText(vi_, 4);
  EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(first.text, "AB\nC");
  auto start = std::chrono::steady_clock::now();
  auto rest = ReadText(vi_, 10);
  EXPECT_EQ(rest.status, VI_ERROR_TMO);
  EXPECT_EQ(rest.text, "DE");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
}

// A write sends and nothing more: input that waits is dropped only when the
// caller flushes it (only the caller knows whose a reply is), both what the
// session has read past a termination character and what the line holds.
TEST_F(SerialPeer, InputThatWaitsStaysUntilFlushed) {
  viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  peer_.Send("late reply\n");
  ASSERT_TRUE(peer_.ArrivedAtTerminal());
  ASSERT_EQ(WriteText(vi_, "ERR?\n"), VI_SUCCESS);
  EXPECT_EQ(peer_.Receive(5), "ERR?\n");
  EXPECT_EQ(ReadText(vi_).text, "late reply\n");

  peer_.Send("first\nsecond\n");
  ASSERT_TRUE(peer_.ArrivedAtTerminal());
  EXPECT_EQ(ReadText(vi_).text, "first\n");  // "second" is in the session now
  peer_.Send("third\n");
  ASSERT_TRUE(peer_.ArrivedAtTerminal());
  EXPECT_EQ(viFlush(vi_, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
  peer_.Send("0\n");
  EXPECT_EQ(ReadText(vi_).text, "0\n");
}

// A reply still arriving when the waiting input is dropped (a slow line, a
// late answer): dropping whole messages reads its rest up to its end, so that
// rest never answers the next query.
TEST_F(SerialPeer, FlushOfWholeMessagesReadsACutReplyToItsEnd) {
  viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  peer_.Send("VANDREL ELECTRONICS CORP.,RMC73");
  ASSERT_TRUE(peer_.ArrivedAtTerminal());
  std::thread rest([&] {  // the rest in pieces, as a slow line brings it
    std::this_thread::sleep_for(100ms);
    peer_.Send("30,0012");
    std::this_thread::sleep_for(50ms);
    peer_.Send("345,1.05\n");
  });
  EXPECT_EQ(viFlush(vi_, VI_READ_BUF), VI_SUCCESS);
  rest.join();
  peer_.Send("0\n");
  EXPECT_EQ(ReadText(vi_).text, "0\n");
}

TEST_F(SerialPeer, FlushRefusesAnUnknownMask) {
  EXPECT_EQ(viFlush(vi_, 0), VI_ERROR_INV_MASK);
  EXPECT_EQ(viFlush(vi_, 0x100), VI_ERROR_INV_MASK);
  EXPECT_EQ(viFlush(vi_, VI_WRITE_BUF | VI_IO_OUT_BUF), VI_SUCCESS);  // nothing is buffered for writing
}

TEST_F(SerialPeer, OpensAt9600EightNoneOneWithoutFlowControl) {
  termios tio = peer_.LineSettings();
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
}

// A pseudo-terminal keeps speed, stop bits and flow control (it forces eight
// data bits and no parity, so those are not checked here).
TEST_F(SerialPeer, LineAttributesReachTheTerminal) {
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, 19200), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_XON_XOFF), VI_SUCCESS);
  termios tio = peer_.LineSettings();
  EXPECT_EQ(cfgetospeed(&tio), B19200);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  EXPECT_TRUE((tio.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF));
  EXPECT_FALSE(tio.c_cflag & CRTSCTS);

  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE), VI_SUCCESS);
  tio = peer_.LineSettings();
  EXPECT_TRUE(tio.c_cflag & CRTSCTS);
  EXPECT_FALSE(tio.c_iflag & IXON);
  EXPECT_FALSE(tio.c_cflag & CSTOPB);

  // A refused setting leaves the line and the attribute as they were.
  EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, 12345), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(Attribute<ViUInt32>(vi_, VI_ATTR_ASRL_BAUD), 19200u);
  EXPECT_EQ(Attribute<ViUInt16>(vi_, VI_ATTR_ASRL_FLOW_CNTRL), VI_ASRL_FLOW_RTS_CTS);
  tio = peer_.LineSettings();
  EXPECT_EQ(cfgetospeed(&tio), B19200);
}

// A line has no connection to lose: a hung-up terminal is an I/O error.
TEST_F(SerialPeer, HangingUpIsAnIoError) {
  peer_.Hangup();
  EXPECT_EQ(ReadText(vi_).status, VI_ERROR_IO);
  const std::string reason = Describe(VI_ERROR_IO);
  EXPECT_NE(reason.find("hung up"), std::string::npos) << reason;
}

TEST_F(SerialPeer, StatusByteIsAskedForWithTheTerminationCharacter) {
  std::thread instrument([this] {
    if (peer_.Receive(6) == "*STB?\n") peer_.Send("72\n");
  });
  ViUInt16 stb = 0;
  EXPECT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
  EXPECT_EQ(stb, 72);
  instrument.join();
}

TEST_F(SerialPeer, StatusByteReplyThatIsNoNumberFails) {
  std::thread instrument([this] {
    peer_.Receive(6);
    peer_.Send("ERR 1\n");
  });
  ViUInt16 stb = 0;
  EXPECT_EQ(viReadSTB(vi_, &stb), VI_ERROR_IO);
  EXPECT_NE(Describe(VI_ERROR_IO).find("ERR 1"), std::string::npos);
  instrument.join();
}

// ---- The simulator served on a pseudo-terminal ------------------------------------------

class SerialSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = std::make_shared<sim::Controller>();
    sim::ServerOptions options;
    options.tcp = true;
    server_ = std::make_unique<sim::Server>(model_, options);
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm_, Resource().c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS);
    // The control's serial settings.
    viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, 19200);
    viSetAttribute(vi_, VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE);
    viSetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, 8);
    viSetAttribute(vi_, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE);
    viSetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_XON_XOFF);
    viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n');
    viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 10000);
  }
  void TearDown() override {
    viClose(rm_);
    server_.reset();
  }
  // The line the session opens: the pseudo-terminal (a socket ignores the
  // serial settings above).
  virtual std::string Resource() const { return server_->SerialResource(); }

  std::shared_ptr<sim::Controller> model_;
  std::unique_ptr<sim::Server> server_;
  ViSession rm_ = VI_NULL;
  ViSession vi_ = VI_NULL;
};

TEST_F(SerialSimulator, ConnectSequence) {
  ASSERT_EQ(WriteText(vi_, "HEAD 0\n"), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi_, "*IDN?\n"), VI_SUCCESS);
  auto reply = ReadText(vi_, 32767);
  EXPECT_EQ(reply.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(reply.text, "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
  EXPECT_EQ(model_->Messages(), (std::vector<std::string>{"HEAD 0", "*IDN?"}));
  EXPECT_EQ(model_->ReceivedBytes(), "HEAD 0\n*IDN?\n");
}

TEST_F(SerialSimulator, StatusByteAndIdentityWithCarriageReturn) {
  model_->SetForcedStatusBits(0x40);
  ViUInt16 stb = 0;
  ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
  EXPECT_EQ(stb, 0x40);
  ASSERT_EQ(WriteText(vi_, "IDN?\r\n"), VI_SUCCESS);
  auto reply = ReadText(vi_, 72);
  EXPECT_EQ(reply.text.substr(reply.text.size() - 6), "1.05\r\n");
  EXPECT_EQ(model_->Messages(), (std::vector<std::string>{"*STB?", "IDN?"}));
}

TEST_F(SerialSimulator, ALateReplyIsDroppedByTheNextCommand) {
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 100);
  model_->InjectFault(sim::Fault::LateReply(2000ms, "*IDN?"));
  ASSERT_EQ(WriteText(vi_, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).status, VI_ERROR_TMO);
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 10000);
  ASSERT_EQ(WriteText(vi_, "UNMASK?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).text, "0\n");
}

}  // namespace

namespace {

// The simulator on its pseudo-terminal and on its TCP port: a reply that comes
// after its query timed out, and is already waiting when the next query is
// written, is dropped by a flush before it; it never answers that query.
class LateReplyOnTheLine : public SerialSimulator, public ::testing::WithParamInterface<bool> {
 protected:
  std::string Resource() const override { return GetParam() ? server_->TcpResource() : server_->SerialResource(); }
};

TEST_P(LateReplyOnTheLine, WaitingLateReplyNeverAnswersTheNextQuery) {
  // In step first: commands without replies, then a query, each answered in turn.
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000);
  ASSERT_EQ(WriteText(vi_, "NODE 1;CH 1\n"), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi_, "VSET 3\n"), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi_, "VSET?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).text, "3.00000\n");

  model_->InjectFault(sim::Fault::LateReply(300ms, "*IDN?"));
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 100);
  ASSERT_EQ(WriteText(vi_, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).status, VI_ERROR_TMO);
  std::this_thread::sleep_for(700ms);  // the late reply is waiting by now
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000);
  ASSERT_EQ(viFlush(vi_, VI_READ_BUF), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi_, "UNMASK?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi_).text, "0\n");
}

INSTANTIATE_TEST_SUITE_P(PtyAndTcp, LateReplyOnTheLine, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "Tcp" : "Pty"; });

}  // namespace
