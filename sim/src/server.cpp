#include "sim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <stdexcept>
#include <system_error>

#include "sim/link.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// 19200 baud, 8N1: ten bit times per byte.
constexpr double kBytesPerMs = 1.92;
constexpr double kBurst = 8;  // bytes a throttled direction may send at once

[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Paces one direction of a throttled endpoint.
class Bucket {
 public:
  size_t Allowed(Clock::time_point now) {
    double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    tokens_ = std::min(kBurst, tokens_ + ms * kBytesPerMs);
    return static_cast<size_t>(tokens_);
  }
  void Spend(size_t n) { tokens_ -= static_cast<double>(n); }

 private:
  double tokens_ = kBurst;
  Clock::time_point last_ = Clock::now();
};

struct Endpoint {
  int fd = -1;
  bool socket = false;  // a TCP connection (closed when the link drops); else the pty master
  std::unique_ptr<Link> link;
  std::string in;   // received, not yet handed to the model (throttle)
  std::string out;  // replies not yet written
  Bucket inPace, outPace;
  bool closed = false;
};

}  // namespace

struct Server::Impl {
  std::shared_ptr<Controller> controller;
  ServerOptions options;
  int wake[2] = {-1, -1};
  int listenFd = -1;
  int ptySlave = -1;  // kept open so the master never sees a hang-up between clients
  std::string ptyPath;
  bool linkMade = false;
  uint16_t port = 0;
  std::list<Endpoint> endpoints;
  std::atomic<bool> stopping{false};
  std::thread thread;

  void OpenPty() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) Throw("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
      close(master);
      Throw("grantpt/unlockpt");
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
      close(master);
      Throw("ptsname_r");
    }
    ptyPath = name;
    ptySlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptySlave < 0) {
      close(master);
      Throw("open " + ptyPath);
    }
    // Raw until a client sets its own line settings: no echo, no line editing.
    termios tio{};
    tcgetattr(ptySlave, &tio);
    cfmakeraw(&tio);
    tcsetattr(ptySlave, TCSANOW, &tio);
    SetNonBlocking(master);
    Endpoint& e = endpoints.emplace_back();
    e.fd = master;
    e.link = std::make_unique<Link>(controller, Framing::TermChar, "pty");

    if (!options.linkPath.empty()) {
      std::error_code ec;
      auto status = std::filesystem::symlink_status(options.linkPath, ec);
      if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status))
        throw std::runtime_error(options.linkPath.string() + " exists and is not a symbolic link");
      std::filesystem::remove(options.linkPath, ec);
      std::filesystem::create_symlink(ptyPath, options.linkPath, ec);
      if (ec) throw std::runtime_error("cannot create " + options.linkPath.string() + ": " + ec.message());
      linkMade = true;
    }
  }

  void OpenListener() {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) Throw("socket");
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(options.port);
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Throw("bind 127.0.0.1:" + std::to_string(options.port));
    if (listen(listenFd, 8) != 0) Throw("listen");
    socklen_t len = sizeof addr;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    SetNonBlocking(listenFd);
  }

  void Accept() {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Endpoint& e = endpoints.emplace_back();
    e.fd = fd;
    e.socket = true;
    e.link = std::make_unique<Link>(controller, Framing::TermChar, "tcp");
  }

  void Receive(Endpoint& e) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(e.fd, buf, sizeof buf);
      if (n > 0) {
        e.in.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 && e.socket) e.closed = true;
      if (n < 0 && errno != EAGAIN && errno != EINTR && e.socket) e.closed = true;
      return;
    }
  }

  void Pump(Endpoint& e, Clock::time_point now) {
    if (!e.in.empty()) {
      size_t n = options.throttle ? std::min(e.in.size(), e.inPace.Allowed(now)) : e.in.size();
      if (n > 0) {
        if (options.throttle) e.inPace.Spend(n);
        bool up = e.link->Write(std::string_view(e.in).substr(0, n), false);
        e.in.erase(0, n);
        if (!up) {
          e.in.clear();
          if (e.socket) e.closed = true;  // a dropped connection
        }
      }
    }
    e.out += e.link->TakeDue(now);
    if (!e.out.empty() && !e.closed) {
      size_t n = options.throttle ? std::min(e.out.size(), e.outPace.Allowed(now)) : e.out.size();
      if (n > 0) {
        ssize_t w = write(e.fd, e.out.data(), n);
        if (w > 0) {
          if (options.throttle) e.outPace.Spend(static_cast<size_t>(w));
          e.out.erase(0, static_cast<size_t>(w));
        } else if (w < 0 && errno != EAGAIN && errno != EINTR && e.socket) {
          e.closed = true;
        }
      }
    }
  }

  int TimeoutMs(Clock::time_point now) {
    int timeout = -1;
    for (auto& e : endpoints) {
      if (options.throttle && (!e.in.empty() || !e.out.empty())) return 1;
      if (auto due = e.link->NextDue()) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
        int t = static_cast<int>(std::clamp<long long>(ms, 0, 1000));
        timeout = timeout < 0 ? t : std::min(timeout, t);
      }
    }
    return timeout;
  }

  void Run() {
    std::vector<pollfd> fds;
    while (!stopping) {
      fds.clear();
      fds.push_back({wake[0], POLLIN, 0});
      if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
      for (auto& e : endpoints) fds.push_back({e.fd, static_cast<short>(POLLIN | (e.out.empty() || options.throttle ? 0 : POLLOUT)), 0});
      poll(fds.data(), fds.size(), TimeoutMs(Clock::now()));
      if (stopping) break;
      size_t i = 1;
      if (listenFd >= 0 && (fds[i++].revents & POLLIN)) Accept();
      auto now = Clock::now();
      for (auto& e : endpoints) {
        if (i < fds.size() && fds[i].fd == e.fd && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) Receive(e);
        ++i;
        Pump(e, now);
      }
      for (auto it = endpoints.begin(); it != endpoints.end();) {
        if (it->closed) {
          close(it->fd);
          it = endpoints.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  void Shutdown() {
    if (thread.joinable()) {
      stopping = true;
      char c = 1;
      [[maybe_unused]] ssize_t n = write(wake[1], &c, 1);
      thread.join();
    }
    for (auto& e : endpoints) close(e.fd);
    endpoints.clear();
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    if (ptySlave >= 0) close(ptySlave);
    ptySlave = -1;
    if (linkMade) {
      std::error_code ec;
      if (std::filesystem::read_symlink(options.linkPath, ec) == ptyPath) std::filesystem::remove(options.linkPath, ec);
      linkMade = false;
    }
    for (int& fd : wake) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
};

Server::Server(std::shared_ptr<Controller> controller, ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->controller = std::move(controller);
  impl_->options = std::move(options);
  try {
    if (pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) Throw("pipe2");
    if (impl_->options.pty) impl_->OpenPty();
    if (impl_->options.tcp) impl_->OpenListener();
  } catch (...) {
    impl_->Shutdown();
    throw;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

Server::~Server() { Stop(); }

void Server::Stop() { impl_->Shutdown(); }

std::string Server::PtyPath() const { return impl_->ptyPath; }

std::string Server::SerialResource() const {
  return impl_->ptyPath.empty() ? std::string() : "ASRL" + impl_->ptyPath + "::INSTR";
}

uint16_t Server::Port() const { return impl_->port; }

std::string Server::TcpResource() const {
  return impl_->port == 0 ? std::string() : "TCPIP0::127.0.0.1::" + std::to_string(impl_->port) + "::SOCKET";
}

}  // namespace sim
