#pragma once
// For the programs' window tests of a refused state root: the shared error
// boxes read and closed as a user would, and a program of the build tree
// started with its root refused. Needs Qt Widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"

extern char** environ;

namespace apps::testing {

// Reads every error box (wRmcCommon's dialog) that comes up while it lives,
// and closes it with OK.
class ErrorBoxReader {
 public:
  struct Box {
    std::string codeLine;
    std::string message;
  };

  ErrorBoxReader() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box || box->objectName() != "ErrorBox" || !box->isVisible()) return;
      boxes.push_back({Text(*box, "codeLine"), Text(*box, "message")});
      box->accept();
    });
    timer_.start();
  }

  std::vector<Box> boxes;

 private:
  static std::string Text(const QWidget& box, const char* name) {
    const auto* label = box.findChild<QLabel*>(name);
    return label ? label->text().toStdString() : std::string();
  }
  QTimer timer_;
};

// What a program did when it was started under the offscreen platform with
// its state root at a refused folder.
struct RefusedStart {
  bool started = false;
  bool ended = false;  // before the watch was over
  std::string errors;  // its stderr
};

// Starts the program `name` of the build tree with RMC7300_ROOT at `root`,
// waits for the refusal that the state root writes to stderr, then watches
// the program for `watch`; a program still running then is killed.
inline RefusedStart StartWithRefusedRoot(const char* name, const std::filesystem::path& root,
                                         std::chrono::milliseconds watch) {
  RefusedStart run;
  const char* buildDir = std::getenv("RMC7300_BUILD_DIR");
  if (!buildDir) return run;
  const std::string program = (std::filesystem::path(buildDir) / "bin" / name).string();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("RMC7300_ROOT=") && !entry.starts_with("QT_QPA_PLATFORM=")) environment.push_back(entry);
  }
  environment.push_back("RMC7300_ROOT=" + root.string());
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  run.started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (!run.started) {
    ::close(pipeFds[0]);
    return run;
  }
  const auto readFor = [&](std::chrono::milliseconds span, bool untilRefusal) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
      if (untilRefusal && run.errors.find("State refused") != std::string::npos) return;
      pollfd p{pipeFds[0], POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) {
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) run.errors.append(buffer, static_cast<size_t>(n));
      }
      if (!run.ended && ::waitpid(pid, nullptr, WNOHANG) == pid) run.ended = true;
      if (run.ended && (p.revents & POLLHUP) != 0) return;
    }
  };
  readFor(os::testing::kLongWait, true);
  readFor(watch, false);
  if (!run.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(pipeFds[0]);
  return run;
}

// Runs `body` under a fresh state root refused in each way this process can
// refuse one (RMC7300_ROOT at it meanwhile), then checks that nothing was
// made below the root.
inline void ForEachRefusedRoot(
    const std::function<void(const os::testing::RootRefusal& refusal, const std::filesystem::path& root)>& body) {
  for (const os::testing::RootRefusal& refusal : os::testing::RootRefusals()) {
    os::testing::ScopedStateRoot root;
    if (!refusal.refuse(root.Path())) {
      std::printf("skipped (needs root): %s\n", refusal.label);
      continue;
    }
    body(refusal, root.Path());
    EXPECT_TRUE(std::filesystem::is_empty(root.Path())) << refusal.label << ": nothing is made below a refused root";
  }
}

// The box of a class that could not be created because the registry lies
// below the refused root: error 429 with the class and the reason.
inline void ExpectRefusalBox(const ErrorBoxReader::Box& box, const std::string& progId,
                             const os::testing::RootRefusal& refusal, const std::filesystem::path& root) {
  using ::testing::HasSubstr;
  EXPECT_EQ(box.codeLine, "App Error Code: 429") << refusal.label;
  EXPECT_THAT(box.message, HasSubstr("ActiveX component can't create object (" + progId + ", ")) << refusal.label;
  EXPECT_THAT(box.message, HasSubstr("State refused: " + root.string() + " " + refusal.why)) << refusal.label;
  EXPECT_THAT(box.message, HasSubstr("; nothing is read or written there.")) << refusal.label;
}

// The program `name` started with a refused root: it used to end at once, or
// open, with its error only on stderr. Its box now holds it (the watch is
// the 3 s within which it ended), and stderr carries no error text.
inline void ExpectProgramHeldByItsBox(const char* name) {
  ForEachRefusedRoot([name](const os::testing::RootRefusal& refusal, const std::filesystem::path& root) {
    const RefusedStart run = StartWithRefusedRoot(name, root, std::chrono::seconds(3));
    ASSERT_TRUE(run.started) << name;
    EXPECT_FALSE(run.ended) << refusal.label << ": " << run.errors;
    EXPECT_THAT(run.errors, ::testing::HasSubstr(refusal.why)) << refusal.label;
    EXPECT_THAT(run.errors, ::testing::Not(::testing::HasSubstr(": error "))) << refusal.label;
  });
}

}  // namespace apps::testing
