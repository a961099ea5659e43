#pragma once
// rmc7300-sim as a process of its own, for tests that start, stop, continue
// or kill it as a person would. Link the target rmcsim_testing, which names
// the program (and builds it first).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sim::testing {

class SimProgram {
 public:
  // Starts the program with `args`; its output is read line by line.
  explicit SimProgram(std::vector<std::string> args = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), RMC7300_SIM_TOOL);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, RMC7300_SIM_TOOL, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  // Ends the program as SIGTERM ends it (withdrawing its resources), also
  // when it was stopped; kills it when it does not end within a while.
  ~SimProgram() {
    Signal(SIGTERM);
    Signal(SIGCONT);
    if (Wait() == -2) {
      Signal(SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // The next line of output, or "" when none comes within a generous time.
  std::string Line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Exit status (-1 when ended by a signal), waiting at most a generous time
  // (-2 when it has not ended by then).
  int Wait() {
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -2;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace sim::testing
