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

#include "status.h"
#include "transport.h"

namespace visa {

namespace {

class SocketTransport final : public Transport {
 public:
  SocketTransport(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}
  ~SocketTransport() override { close(fd_); }

  ViStatus Write(const ViByte* data, size_t count, bool, ViUInt32 timeoutMs, size_t* written) override {
    Deadline deadline(timeoutMs);
    *written = 0;
    while (*written < count) {
      ssize_t n = send(fd_, data + *written, count - *written, MSG_NOSIGNAL);
      if (n > 0) {
        *written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return Fail(VI_ERROR_CONN_LOST, peer_ + ": " + std::strerror(errno));
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, deadline.Left()) == 0) return Fail(VI_ERROR_TMO, peer_ + " did not take the data in time");
    }
    return VI_SUCCESS;
  }

  ViStatus Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) override {
    *got = 0;
    *end = false;
    // Wait first: right after a command the reply is rarely there yet.
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, deadline.Left());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Fail(VI_ERROR_IO, peer_ + ": " + std::strerror(errno));
      if (r == 0) return VI_ERROR_TMO;
      ssize_t n = recv(fd_, buffer, max, 0);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        return VI_SUCCESS;
      }
      if (n == 0) return Fail(VI_ERROR_CONN_LOST, peer_ + " closed the connection");
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(VI_ERROR_CONN_LOST, peer_ + ": " + std::strerror(errno));
    }
  }

  void DiscardInput() override {
    char sink[512];
    while (recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }

  ViStatus Clear(Clock::time_point) override {
    DiscardInput();
    return VI_SUCCESS;
  }

 private:
  int fd_;
  std::string peer_;
};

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
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai, deadline, error);
  freeaddrinfo(list);
  if (fd < 0) {
    ViStatus status = error == ETIMEDOUT ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    return Fail(status, "cannot connect to " + peer + ": " + std::strerror(error));
  }
  out = std::make_unique<SocketTransport>(fd, peer);
  return VI_SUCCESS;
}

}  // namespace visa
