// State on disk that another program, or another user, put in the way: files
// that are no regular files, files too large to be state, and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "os/atomic_file.h"
#include "os/known_folders.h"
#include "os/profile.h"
#include "os/registry.h"
#include "os/regular_file.h"
#include "os/state_root.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace {

namespace fs = std::filesystem;
using os::testing::ChildProcess;
using os::testing::NobodyUid;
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

// ---- state roots and links ----

// A file outside the root that a planted link points at.
struct Victim {
  explicit Victim(const fs::path& folder) : file(folder / "victim") {}
  fs::path file;
  bool Untouched() const { return !fs::exists(fs::symlink_status(file)); }
};

// What the system writes below a root: a registry value, a profile file in
// the per-user data folder, a file through the atomic writer.
bool WritesSomething() {
  const bool value = os::reg::SetValue(Hive::CurrentUser, "K", "v", os::reg::Value::Dword(1));
  const bool profile = os::profile::WriteString(os::LocalAppData() / "Vandrel" / "ZelBase" / "ZELCFG.LOG", "s", "k", "v");
  return value || profile;
}

// Plants links where the system creates its files: the registry's lock file
// and hive, and the configuration file in the per-user data folder.
void PlantLinks(const fs::path& root, const fs::path& victim) {
  fs::create_directories(root / "registry");
  fs::create_symlink(victim, root / "registry" / "HKEY_CURRENT_USER.lock");
  fs::create_directories(root / "LocalAppData" / "Vandrel" / "ZelBase");
  fs::create_symlink(victim, root / "LocalAppData" / "Vandrel" / "ZelBase" / "ZELCFG.LOG");
}

TEST(StateRootTest, AcceptsARootOfTheUserThatOthersCannotWrite) {
  for (mode_t mode : {mode_t{0700}, mode_t{0755}, mode_t{0750}}) {
    os::testing::ScopedStateRoot root;  // below the temp folder, which everybody can write
    ASSERT_EQ(::chmod(root.Path().c_str(), mode), 0);
    EXPECT_EQ(os::StateFolderRefusal(root.Path()), "") << std::oct << mode;
    EXPECT_EQ(os::StateRoot(), root.Path()) << std::oct << mode;
    EXPECT_TRUE(os::reg::SetValue(Hive::CurrentUser, "K", "v", os::reg::Value::Dword(1))) << std::oct << mode;
  }
}

// In a root that another user owns, or that others can write, the links that
// were planted there are never followed: nothing is read or written below it.
// Run as root, a root owned by nobody is the case of a user whose state root
// another user controls.
TEST(StateRootTest, RefusesARootAnotherUserOwnsOrOthersCanWrite) {
  struct Case {
    const char* label;
    std::function<bool(const fs::path& root)> hand;  // false: cannot be set up here
  };
  const Case cases[] = {
      {"others can write", [](const fs::path& root) { return ::chmod(root.c_str(), 0777) == 0; }},
      {"others can write, sticky", [](const fs::path& root) { return ::chmod(root.c_str(), 01777) == 0; }},
      {"owned by nobody",
       [](const fs::path& root) {
         const auto nobody = NobodyUid();
         return nobody && ::chown(root.c_str(), *nobody, static_cast<gid_t>(-1)) == 0;
       }},
      {"registry folder owned by nobody",
       [](const fs::path& root) {
         const auto nobody = NobodyUid();
         return nobody && ::chown((root / "registry").c_str(), *nobody, static_cast<gid_t>(-1)) == 0 &&
                ::chown((root / "LocalAppData").c_str(), *nobody, static_cast<gid_t>(-1)) == 0;
       }},
  };
  for (const Case& c : cases) {
    os::testing::ScopedStateRoot elsewhere;
    const Victim victim(elsewhere.Path());
    os::testing::ScopedStateRoot root;
    PlantLinks(root.Path(), victim.file);
    if (!c.hand(root.Path())) {
      std::printf("skipped (needs root): %s\n", c.label);
      continue;
    }
    const fs::path refused = c.label == std::string("registry folder owned by nobody") ? root.Path() / "registry" : root.Path();
    EXPECT_NE(os::StateFolderRefusal(refused).find(refused.string()), std::string::npos) << c.label;
    EXPECT_FALSE(WritesSomething()) << c.label;
    EXPECT_TRUE(victim.Untouched()) << c.label;
    EXPECT_FALSE(os::reg::GetValue(Hive::CurrentUser, "K", "v").has_value()) << c.label;
    ::chmod(root.Path().c_str(), 0700);
  }
}

// A file of state below a refused root or state folder is one that a person
// finds missing: the refusal names the folder and says why, for whatever
// path below it was asked for, and nothing when the folder is fine.
TEST(StateRootTest, TellsWhyAPathBelowARefusedFolderIsMissing) {
  struct Case {
    const char* label;
    const char* folder;  // refused, below the root ("" for the root itself)
    std::function<bool(const fs::path& folder)> hand;
    const char* why;
  };
  const Case cases[] = {
      {"root others can write", "", [](const fs::path& f) { return ::chmod(f.c_str(), 0777) == 0; }, "can be written by other users"},
      {"root owned by nobody", "",
       [](const fs::path& f) {
         const auto nobody = NobodyUid();
         return nobody && ::chown(f.c_str(), *nobody, static_cast<gid_t>(-1)) == 0;
       },
       "belongs to user"},
      {"data folder others can write", "ProgramData", [](const fs::path& f) { return ::chmod(f.c_str(), 0777) == 0; },
       "can be written by other users"},
  };
  for (const Case& c : cases) {
    os::testing::ScopedStateRoot root;
    const fs::path folder = c.folder[0] ? root.Path() / c.folder : root.Path();
    fs::create_directories(root.Path() / "ProgramData");
    if (!c.hand(folder)) {
      std::printf("skipped (needs root): %s\n", c.label);
      continue;
    }
    const fs::path file = os::CommonAppData() / "Vandrel" / "ZelBase" / "ZELDRV.LOG";
    const std::string refusal = os::StateRefusal(file);
    EXPECT_NE(refusal.find(folder.string() + " "), std::string::npos) << c.label << ": " << refusal;
    EXPECT_NE(refusal.find(c.why), std::string::npos) << c.label << ": " << refusal;
    EXPECT_EQ(os::StateRefusal(os::StateRoot() / "registry"), c.folder[0] ? "" : refusal) << c.label;
    ::chmod(root.Path().c_str(), 0700);
  }
  os::testing::ScopedStateRoot fine;
  EXPECT_EQ(os::StateRefusal(os::CommonAppData() / "ZELDRV.LOG"), "");
  EXPECT_EQ(os::StateRefusal(fine.Path()), "");
}

// In the user's own root no writer follows a planted link either: the
// registry's lock file and a profile file that are links to a file in a
// folder others can write are refused, and the atomic writer replaces a link
// rather than writing where it points.
TEST(StateRootTest, WritersFollowNoPlantedLink) {
  os::testing::ScopedStateRoot elsewhere;
  ASSERT_EQ(::chmod(elsewhere.Path().c_str(), 01777), 0);
  const Victim victim(elsewhere.Path());
  os::testing::ScopedStateRoot root;
  PlantLinks(root.Path(), victim.file);
  EXPECT_FALSE(os::reg::SetValue(Hive::CurrentUser, "K", "v", os::reg::Value::Dword(1)));
  EXPECT_NE(os::reg::LastError().find("HKEY_CURRENT_USER.lock"), std::string::npos) << os::reg::LastError();
  EXPECT_FALSE(os::profile::WriteString(os::LocalAppData() / "Vandrel" / "ZelBase" / "ZELCFG.LOG", "s", "k", "v"));
  EXPECT_TRUE(victim.Untouched());

  WriteText(victim.file, "the victim's own text");
  EXPECT_FALSE(os::profile::WriteString(os::LocalAppData() / "Vandrel" / "ZelBase" / "ZELCFG.LOG", "s", "k", "v"));
  const fs::path replaced = root.Path() / "linked.txt";
  fs::create_symlink(victim.file, replaced);
  EXPECT_TRUE(os::WriteFileAtomically(replaced, "new"));
  EXPECT_EQ(ReadText(victim.file), "the victim's own text");
  EXPECT_FALSE(fs::is_symlink(replaced));
  EXPECT_EQ(ReadText(replaced), "new");
}

}  // namespace
