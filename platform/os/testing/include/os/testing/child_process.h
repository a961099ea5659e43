#pragma once
// Runs test code in forked child processes. A child reports through its exit
// status (0 = passed) and never returns into the test framework.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace os::testing {

class ChildProcess {
 public:
  // Starts `body` in a child; its result becomes the exit status (true = 0).
  explicit ChildProcess(const std::function<bool()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
      bool ok = false;
      try {
        ok = body();
      } catch (...) {
        ok = false;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Waits for the child to end; true when it exited with status 0.
  bool Succeeded(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    int status = 0;
    if (!Wait(timeout, status)) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Kills the child and waits for it.
  void Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    Wait(std::chrono::seconds(120), status);
  }

 private:
  bool Wait(std::chrono::seconds timeout, int& status) {
    if (reaped_) {
      status = status_;
      return true;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t r = ::waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        status = status_;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A one-way signal between processes: a pipe that carries single bytes.
class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void Notify(char c = '!') { [[maybe_unused]] auto n = ::write(fds_[1], &c, 1); }
  // True when a byte arrived within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout, char* received = nullptr) {
    pollfd p{fds_[0], POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) != 1) return false;
    char c = 0;
    if (::read(fds_[0], &c, 1) != 1) return false;
    if (received) *received = c;
    return true;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Generous time-outs: tests run on loaded machines.
inline constexpr std::chrono::milliseconds kLongWait{60000};
// How long a test watches for something that must not happen.
inline constexpr std::chrono::milliseconds kQuietPeriod{300};

}  // namespace os::testing
