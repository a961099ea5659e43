#include "sim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "sim/link.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

struct Endpoint {
  Endpoint(int descriptor, bool isSocket, std::unique_ptr<Link> endpointLink, Clock::duration byteTime)
      : fd(descriptor), socket(isSocket), line(std::move(endpointLink), byteTime) {}
  int fd = -1;
  bool socket = false;  // a TCP connection (closed when the link drops); else the pty master
  PacedLink line;
  bool closed = false;
};

// Tests fork child processes while a server runs in the parent. A child gets
// only the forking thread, so a server thread caught inside the allocator at
// that moment would leave its lock taken in the child forever. A fork
// therefore waits until every server thread sleeps: each holds its `loop`
// whenever it is not asleep in ppoll, and holds forks off (`Hold`) while it
// starts and ends, where it allocates outside its loop.
class ForkGuard {
 public:
  static ForkGuard& Instance() {
    static ForkGuard* guard = new ForkGuard;  // never destroyed: forks may come during exit
    return *guard;
  }
  std::unique_lock<std::mutex> Hold() { return std::unique_lock(mutex_); }
  void Add(std::mutex* loop, const std::unique_lock<std::mutex>&) { loops_.insert(loop); }
  void Remove(std::mutex* loop, const std::unique_lock<std::mutex>&) { loops_.erase(loop); }

 private:
  ForkGuard() { pthread_atfork(&Prepare, &Release, &Release); }
  static void Prepare() {
    auto& self = Instance();
    self.mutex_.lock();
    for (std::mutex* loop : self.loops_) loop->lock();
  }
  static void Release() {
    auto& self = Instance();
    for (std::mutex* loop : self.loops_) loop->unlock();
    self.mutex_.unlock();
  }
  std::mutex mutex_;
  std::set<std::mutex*> loops_;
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
  std::mutex loop;  // held while the thread is awake; see ForkGuard
  std::atomic<bool> running{false};  // the thread holds `loop`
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
    endpoints.emplace_back(master, false, std::make_unique<Link>(controller, Framing::TermChar, "pty"), ByteTime());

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
    endpoints.emplace_back(fd, true, std::make_unique<Link>(controller, Framing::TermChar, "tcp"), ByteTime());
  }

  Clock::duration ByteTime() const { return options.throttle ? options.ByteTime() : Clock::duration::zero(); }

  void Receive(Endpoint& e, Clock::time_point now) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(e.fd, buf, sizeof buf);
      if (n > 0) {
        e.line.Receive(std::string_view(buf, static_cast<size_t>(n)), now);
        continue;
      }
      if (n == 0 && e.socket) e.closed = true;
      if (n < 0 && errno != EAGAIN && errno != EINTR && e.socket) e.closed = true;
      return;
    }
  }

  void Pump(Endpoint& e, Clock::time_point now) {
    if (!e.line.Advance(now) && e.socket) e.closed = true;  // a dropped connection
    if (std::string_view out = e.line.Carried(now); !out.empty() && !e.closed) {
      ssize_t w = write(e.fd, out.data(), out.size());
      if (w > 0) {
        e.line.Sent(static_cast<size_t>(w));
      } else if (w < 0 && errno != EAGAIN && errno != EINTR && e.socket) {
        e.closed = true;
      }
    }
  }

  // When the loop must run again without input: the next byte through a wire
  // or the next late reply; nothing when it can sleep until input comes.
  std::optional<Clock::time_point> NextWake(Clock::time_point now) {
    std::optional<Clock::time_point> next;
    auto earliest = [&](std::optional<Clock::time_point> t) {
      if (t && (!next || *t < *next)) next = t;
    };
    for (auto& e : endpoints) earliest(e.line.NextWake(now));
    return next;
  }

  void Run() {
    // Wake at the scheduled byte, not up to the default 50 us later.
    if (options.throttle) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::unique_lock awake(loop);
    running = true;
    running.notify_one();
    std::vector<pollfd> fds;
    while (!stopping) {
      fds.clear();
      fds.push_back({wake[0], POLLIN, 0});
      if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
      auto now = Clock::now();
      for (auto& e : endpoints)
        fds.push_back({e.fd, static_cast<short>(POLLIN | (e.line.Carried(now).empty() ? 0 : POLLOUT)), 0});
      // To the nanosecond: a pacing wire wakes every byte time (0.52 ms at 19200 baud).
      timespec timeout{};
      const auto nextWake = NextWake(now);
      if (nextWake) {
        const long long ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(*nextWake - now).count());
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      }
      awake.unlock();
      ppoll(fds.data(), fds.size(), nextWake ? &timeout : nullptr, nullptr);
      awake.lock();
      if (stopping) break;
      size_t i = 1;
      if (listenFd >= 0 && (fds[i++].revents & POLLIN)) Accept();
      now = Clock::now();
      for (auto& e : endpoints) {
        if (i < fds.size() && fds[i].fd == e.fd && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) Receive(e, now);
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
      auto& guard = ForkGuard::Instance();
      const auto noFork = guard.Hold();
      stopping = true;
      char c = 1;
      [[maybe_unused]] ssize_t n = write(wake[1], &c, 1);
      thread.join();
      guard.Remove(&loop, noFork);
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
    if (impl_->options.throttle && impl_->options.baud == 0) throw std::runtime_error("a throttled line needs a baud rate");
    if (pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) Throw("pipe2");
    if (impl_->options.pty) impl_->OpenPty();
    if (impl_->options.tcp) impl_->OpenListener();
  } catch (...) {
    impl_->Shutdown();
    throw;
  }
  // No fork until the thread holds its `loop`; the loop is listed only once
  // the thread exists, so a thread that could not start leaves nothing behind.
  auto& guard = ForkGuard::Instance();
  const auto noFork = guard.Hold();
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
  } catch (...) {
    impl_->Shutdown();
    throw;
  }
  guard.Add(&impl_->loop, noFork);
  impl_->running.wait(false);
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
