// Writers of the registry hives, profile files and whole files killed (SIGKILL) at random
// moments: the file always holds one whole version, and temporaries that the
// killed writers left behind are removed by the next write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "os/atomic_file.h"
#include "os/profile.h"
#include "os/registry.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace {

namespace fs = std::filesystem;
using os::testing::ChildProcess;
using os::testing::kLongWait;
using os::testing::Signal;

// Version n of the stored text: large enough that a write takes a while, and
// whole only when every character is the one of its version.
std::string Version(int n) { return std::to_string(n) + ":" + std::string(48 * 1024, char('a' + n % 26)); }

bool IsWholeVersion(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  return text == Version(std::stoi(text.substr(0, colon)));
}

struct Store {
  const char* what;
  std::function<fs::path()> file;
  std::function<bool(const std::string&)> write;
  std::function<std::string()> read;  // "" when missing
};

std::vector<Store> Stores(const fs::path& root) {
  return {
      {"registry hive", [] { return fs::path(os::reg::HiveFile(os::reg::Hive::CurrentUser)); },
       [](const std::string& text) {
         return os::reg::SetValue(os::reg::Hive::CurrentUser, "Crash", "v", os::reg::Value::String(text));
       },
       [] {
         auto value = os::reg::GetValue(os::reg::Hive::CurrentUser, "Crash", "v");
         return value ? value->text : std::string();
       }},
      {"profile file", [root] { return root / "CRASH.INI"; },
       [root](const std::string& text) { return os::profile::WriteString(root / "CRASH.INI", "S", "v", text); },
       [root] { return os::profile::GetString(root / "CRASH.INI", "S", "v"); }},
      // Whole files without a lock of their own (the calibration backup files).
      {"whole file", [root] { return root / "backup" / "CRASH.CAL"; },
       [root](const std::string& text) { return os::WriteFileAtomically(root / "backup" / "CRASH.CAL", text); },
       [root] { return os::testing::ReadText(root / "backup" / "CRASH.CAL"); }},
  };
}

size_t TemporariesOf(const fs::path& file) {
  const std::string prefix = "." + file.filename().string() + ".";
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    count += entry.path().filename().string().rfind(prefix, 0) == 0;
  }
  return count;
}

TEST(CrashSafety, KilledWritersLeaveWholeFilesAndNoTemporaries) {
  constexpr int kKills = 40;  // per store; each run takes a few milliseconds
  os::testing::ScopedStateRoot root;
  std::mt19937 random(20261214);
  for (const Store& store : Stores(root.Path())) {
    ASSERT_TRUE(store.write(Version(0))) << store.what;
    int torn = 0;
    for (int run = 0; run < kKills; ++run) {
      Signal writing;
      ChildProcess child([&] {
        writing.Notify();
        for (int n = 1;; ++n) store.write(Version(n));
        return true;
      });
      ASSERT_TRUE(writing.WaitFor(kLongWait));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      child.Kill();
      const std::string text = store.read();
      torn += !IsWholeVersion(text);
    }
    EXPECT_EQ(torn, 0) << store.what;
    ASSERT_TRUE(store.write(Version(1000))) << store.what;
    EXPECT_EQ(store.read(), Version(1000)) << store.what;
    EXPECT_EQ(TemporariesOf(store.file()), 0u) << store.what;
  }
}

// Only temporaries without a writer go: one that a live writer still holds stays.
TEST(CrashSafety, TemporaryOfALiveWriterStays) {
  os::testing::ScopedStateRoot root;
  const fs::path file = root.Path() / "LIVE.INI";
  const fs::path stale = root.Path() / ".LIVE.INI.abc123";
  const fs::path live = root.Path() / ".LIVE.INI.def456";
  const fs::path other = root.Path() / ".OTHER.INI.abc123";
  for (const fs::path& p : {stale, live, other}) os::testing::WriteText(p, "left over");
  Signal holding, done;
  ChildProcess writer([&] {
    int fd = ::open(live.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
    holding.Notify();
    return done.WaitFor(kLongWait);
  });
  ASSERT_TRUE(holding.WaitFor(kLongWait));
  ASSERT_TRUE(os::profile::WriteString(file, "S", "k", "v"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));  // another file's temporaries are not this write's business
  done.Notify();
  EXPECT_TRUE(writer.Succeeded());
}

}  // namespace
