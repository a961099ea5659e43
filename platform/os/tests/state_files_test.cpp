// State on disk that another program, or another user, put in the way: files
// that are no regular files, files too large to be state, and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "os/profile.h"
#include "os/registry.h"
#include "os/regular_file.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace {

namespace fs = std::filesystem;
using os::testing::ChildProcess;
using os::testing::ReadText;
using os::testing::WriteText;
using Hive = os::reg::Hive;

// Puts something that is not a state file at `path`.
struct OddFile {
  const char* label;
  std::function<void(const fs::path& path)> make;
};

const OddFile kOddFiles[] = {
    {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
    {"folder", [](const fs::path& path) { fs::create_directory(path); }},
    {"file over the size limit",
     [](const fs::path& path) {
       WriteText(path, "[s]\nk=v\n");
       fs::resize_file(path, os::kMaxStateFileSize + 1);
     }},
};

// Runs `body` in a child, which must end within a few seconds: a reader that
// blocks on a FIFO or reads /dev/zero on end never does.
bool EndsSoon(const std::function<bool()>& body) {
  ChildProcess child(body);
  return child.Succeeded(std::chrono::seconds(10));
}

TEST(StateFilesTest, ReadersRefuseWhatIsNoRegularFileOrTooLarge) {
  for (const OddFile& odd : kOddFiles) {
    os::testing::ScopedStateRoot root;
    const fs::path hive = os::reg::HiveFile(Hive::CurrentUser);
    fs::create_directories(hive.parent_path());
    odd.make(hive);
    EXPECT_TRUE(EndsSoon([&] {
      const bool read = os::reg::GetValue(Hive::CurrentUser, "K", "v").has_value();
      const bool named = os::reg::LastError().find(hive.string()) != std::string::npos;
      const bool written = os::reg::SetValue(Hive::CurrentUser, "K", "v", os::reg::Value::Dword(1));
      return !read && named && !written && os::reg::LastError().find(hive.string()) != std::string::npos;
    })) << "hive: " << odd.label;

    const fs::path ini = root.Path() / "ODD.INI";
    odd.make(ini);
    EXPECT_TRUE(EndsSoon([&] {
      return os::profile::GetString(ini, "s", "k", "default") == "default" &&
             !os::profile::WriteString(ini, "s", "k", "new");
    })) << "profile: " << odd.label;

    const fs::path any = root.Path() / "any";
    odd.make(any);
    EXPECT_TRUE(EndsSoon([&] {
      std::string error;
      return !os::ReadRegularFile(any, os::kMaxStateFileSize, &error) && error.find(any.string()) != std::string::npos;
    })) << "file: " << odd.label;
  }
}

TEST(StateFilesTest, ReadsARegularFileThroughALink) {
  os::testing::ScopedStateRoot root;
  WriteText(root.Path() / "real.ini", "[s]\nk=v\n");
  fs::create_symlink(root.Path() / "real.ini", root.Path() / "link.ini");
  EXPECT_EQ(os::ReadRegularFile(root.Path() / "link.ini"), "[s]\nk=v\n");
  EXPECT_EQ(os::profile::GetString(root.Path() / "link.ini", "s", "k"), "v");
  errno = 0;
  EXPECT_FALSE(os::ReadRegularFile(root.Path() / "missing"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
