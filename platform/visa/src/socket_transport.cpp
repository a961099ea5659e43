// Raw TCP sockets: TCPIP<n>::<host>::<port>::SOCKET.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_transport.h"
#include "status.h"

namespace visa {

namespace {

// Gives FdTransport the descriptor, the peer text and failure texts reported with
// VI_ERROR_CONN_LOST, and supplies the raw send and receive calls plus socket-specific discard,
// clear and peer lookup.
class SocketTransport final : public FdTransport {
 public:
  SocketTransport(int fd, const std::string& peer)
      : FdTransport(fd, peer, {VI_ERROR_CONN_LOST, peer + " did not take the data in time", peer + " closed the connection"}) {}

  void DiscardInput() override {
    char sink[512];
    // Non-blocking receives repeat until nothing is waiting (-1) or the peer has closed (0), so
    // this never waits.
    while (recv(Fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }

  // A socket has no device clear; dropping unread input is all it does, and the deadline goes
  // unused.
  ViStatus Clear(Clock::time_point) override {
    DiscardInput();
    return VI_SUCCESS;
  }

  std::string PeerAddress() const override {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char host[NI_MAXHOST] = {};
    // The connected address in numeric form; any failure of either call gives an empty string.
    if (getpeername(Fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
      return {};
    return host;
  }

 private:
  // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
  ssize_t SendSome(const ViByte* data, size_t count) override { return send(Fd(), data, count, MSG_NOSIGNAL); }
  ssize_t ReceiveSome(ViByte* buffer, size_t max) override { return recv(Fd(), buffer, max, 0); }
};

// Non-blocking connect: one still in progress is waited for with poll until the shared deadline,
// and SO_ERROR then gives its outcome. Returns the descriptor, or -1 with error set and the
// descriptor closed.
int ConnectOne(const addrinfo* ai, Clock::time_point deadline, int& error) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) {
      error = ETIMEDOUT;
      close(fd);
      return -1;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      error = soError;
      close(fd);
      return -1;
    }
  }
  int one = 1;
  // Disables Nagle's delay so short commands go out at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

ViStatus OpenSocket(const ResourceName& name, ViUInt32 connectTimeoutMs, std::unique_ptr<Transport>& out) {
  std::string peer = name.host + ":" + std::to_string(name.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name.host.c_str(), std::to_string(name.port).c_str(), &hints, &list);
  if (rc != 0) return Fail(VI_ERROR_RSRC_NFOUND, "cannot resolve " + name.host + ": " + gai_strerror(rc));
  Clock::time_point deadline = DeadlineIn(connectTimeoutMs);
  int fd = -1;
  int error = 0;
  // Addresses are tried in resolver order under one deadline, so later ones get only the time
  // left; the last attempt's error decides the status.
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai, deadline, error);
  freeaddrinfo(list);
  if (fd < 0) {
    // Only a time-out of the last attempt maps to VI_ERROR_TMO; every other failure reads as
    // resource not found.
    ViStatus status = error == ETIMEDOUT ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    return Fail(status, "cannot connect to " + peer + ": " + std::strerror(error));
  }
  out = std::make_unique<SocketTransport>(fd, peer);
  return VI_SUCCESS;
}

}  // namespace visa
