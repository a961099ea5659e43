// Raw-socket resources on 127.0.0.1: against a bare peer for the exact bytes
// and read endings, and against the simulator's TCP endpoint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_hosts.h"
#include "sim/controller.h"
#include "sim/server.h"
#include "visa/line_identity.h"
#include "visa/visa.h"
#include "visa_test_util.h"

using namespace visa_test;
using namespace std::chrono_literals;

namespace {

// A bare peer standing in for an instrument. It binds port 0 on loopback so the kernel picks a
// free port, which getsockname then reads back into port_. The backlog of 4 holds the session's
// connection until Accept() takes it.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // peer_ is -1 before Accept() and after Hangup(), so only a live accepted connection is closed
  // here.
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  std::string Resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }
  // Blocks until a connection is queued. PeerSession calls this after viOpen has already
  // connected, so it returns at once.
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  // MSG_NOSIGNAL makes a send to a closed session fail with an error instead of raising SIGPIPE in
  // the test process.
  void Send(std::string_view bytes) const { send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Stops after `expected` bytes, at end of stream, or after ReceiveOn's 5 s limit, so a short
  // message returns short instead of hanging.
  std::string Receive(size_t expected) const { return ReceiveOn(peer_, expected); }
  // After this the session's next read sees end of stream. Resetting peer_ keeps the destructor
  // from closing the descriptor twice.
  void Hangup() {
    close(peer_);
    peer_ = -1;
  }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

using SocketPeer = PeerSession<Listener>;

TEST_F(SocketPeer, DescribesItself) {
  EXPECT_EQ(Attribute<ViUInt16>(vi_, VI_ATTR_INTF_TYPE), VI_INTF_TCPIP);
  EXPECT_EQ(StringAttribute(vi_, VI_ATTR_RSRC_CLASS), "SOCKET");
  EXPECT_EQ(StringAttribute(vi_, VI_ATTR_TCPIP_ADDR), "127.0.0.1");
  EXPECT_EQ(Attribute<ViUInt16>(vi_, VI_ATTR_TCPIP_PORT), peer_.Port());
  EXPECT_EQ(StringAttribute(vi_, VI_ATTR_RSRC_NAME), peer_.Resource());
}

// A host name of two addresses, of which only the second answers: the
// session names the address its connection reached, and so does the line's
// identity, which another spelling of that address shares.
TEST(SocketAddress, TheAddressTheConnectionReachedNamesTheLine) {
  Listener listener;
  const std::string byName =
      "TCPIP0::" + std::string(fake_hosts::DualStackHost()) + "::" + std::to_string(listener.Port()) + "::SOCKET";
  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_EQ(viOpen(rm, byName.c_str(), VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
  EXPECT_EQ(StringAttribute(vi, VI_ATTR_TCPIP_ADDR), "127.0.0.1");
  EXPECT_EQ(StringAttribute(vi, VI_ATTR_TCPIP_HOSTNAME), fake_hosts::DualStackHost());
  // Given the address it reached, the by-name resource gets the same identity as the numeric
  // resource of the same listener.
  EXPECT_EQ(visa::LineIdentity(byName, StringAttribute(vi, VI_ATTR_TCPIP_ADDR)), visa::LineIdentity(listener.Resource()));
  EXPECT_NE(visa::LineIdentity(byName), visa::LineIdentity(listener.Resource())) << "the first address the name resolves to";
  viClose(rm);
}

TEST_F(SocketPeer, WriteSendsExactlyTheCallersBytes) {
  ASSERT_EQ(WriteText(vi_, "*RST@@\n"), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi_, "NODE 1"), VI_SUCCESS);
  // 7 + 6 = 13 bytes, so the expected text shows that no terminator was appended to the second
  // write.
  EXPECT_EQ(peer_.Receive(13), "*RST@@\nNODE 1");
}

TEST_F(SocketPeer, ReadEndings) {
  viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 200);
  // Six bytes: "12" fills the count read, ".5\n" ends at the term char, and "7" is left with no
  // terminator, so the last read returns it with a timeout after 200 ms.
  peer_.Send("12.5\n7");
  auto count = ReadText(vi_, 2);
  EXPECT_EQ(count.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(count.text, "12");
  viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  auto term = ReadText(vi_);
  EXPECT_EQ(term.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(term.text, ".5\n");
  auto timeout = ReadText(vi_);
  EXPECT_EQ(timeout.status, VI_ERROR_TMO);
  EXPECT_EQ(timeout.text, "7");
}

TEST_F(SocketPeer, StatusByteByQueryAndPendingInputDropped) {
  // Input left unread before the poll. The sleep lets it reach the session, which must discard it
  // before sending its own query.
  peer_.Send("stale\n");
  std::this_thread::sleep_for(100ms);
  std::thread instrument([this] {
    // The peer answers only the exact 6-byte query. Any other bytes leave viReadSTB to time out
    // after 3000 ms.
    if (peer_.Receive(6) == "*STB?\n") peer_.Send("80\n");
  });
  ViUInt16 stb = 0;
  EXPECT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
  EXPECT_EQ(stb, 80);
  instrument.join();
}

TEST_F(SocketPeer, PeerHangingUpIsALostConnection) {
  peer_.Hangup();
  EXPECT_EQ(ReadText(vi_).status, VI_ERROR_CONN_LOST);
  const std::string reason = Describe(VI_ERROR_CONN_LOST);
  EXPECT_NE(reason.find("closed the connection"), std::string::npos) << reason;
}

TEST(SocketOpen, RefusedConnectionIsNotFound) {
  uint16_t port;
  {
    // The listener closes at the end of this block, so connecting to its port is refused. viOpen
    // must report that refusal as not found.
    Listener closed;  // a port that nobody listens on once this goes
    port = closed.Port();
  }
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  std::string name = "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET";
  EXPECT_EQ(viOpen(rm, name.c_str(), VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
  EXPECT_NE(Describe(VI_ERROR_RSRC_NFOUND).find("cannot connect"), std::string::npos);
  viClose(rm);
}

// ---- The simulator's TCP endpoint --------------------------------------------------------

TEST(SocketSimulator, QueriesAndADroppedLink) {
  auto model = std::make_shared<sim::Controller>();
  sim::ServerOptions options;
  options.pty = false;
  options.tcp = true;
  // Only the TCP endpoint is started; the pty endpoint is turned off.
  sim::Server server(model, options);
  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_EQ(viOpen(rm, server.TcpResource().c_str(), VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
  viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000);

  ASSERT_EQ(WriteText(vi, "[NODE 2;[EEPR? 1,2\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "0005\n");
  ViUInt16 stb = 0;
  ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
  EXPECT_EQ(stb, 0);

  // With an empty match the fault hits the next message, *IDN?. The write still succeeds, but the
  // read sees the link gone.
  model->InjectFault(sim::Fault::DropLink());
  ASSERT_EQ(WriteText(vi, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).status, VI_ERROR_CONN_LOST);
  // The log holds viReadSTB's *STB? query, not *IDN?, the message at which the link dropped.
  EXPECT_EQ(model->Messages(), (std::vector<std::string>{"[NODE 2;[EEPR? 1,2", "*STB?"}));
  viClose(rm);
}

}  // namespace
