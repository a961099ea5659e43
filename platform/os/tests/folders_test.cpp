/*
 * Tests how the state root is chosen from the environment, the folders derived from it, the temp,
 * program and library folders, and the ScopedStateRoot helper itself. ScopedEnv sets or clears one
 * variable for a scope, so each block sees only the settings it names. Most tests first make a
 * ScopedStateRoot, both as scratch space and because it points RMC7300_ROOT at a fresh folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os/known_folders.h"
#include "os/state_root.h"
#include "os/testing/scoped_state_root.h"

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // When getenv gives null, old_ stays empty, so the destructor unsets the variable instead of
    // restoring a value.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  // Only the permission bits are kept; a path that cannot be stat'ed gives 0, which fails any mode
  // check.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(StateRootTest, ComesFromTheEnvironmentInOrder) {
  os::testing::ScopedStateRoot scratch;  // a place for fake homes
  const std::filesystem::path home = scratch.Path() / "home";
  const std::filesystem::path xdg = scratch.Path() / "xdg";
  const std::filesystem::path explicitRoot = scratch.Path() / "explicit" / "root";
  {
    // An explicit RMC7300_ROOT wins even when XDG_DATA_HOME is also set.
    ScopedEnv root("RMC7300_ROOT", explicitRoot.c_str());
    ScopedEnv data("XDG_DATA_HOME", xdg.c_str());
    EXPECT_EQ(os::StateRoot(), explicitRoot);
  }
  {
    ScopedEnv root("RMC7300_ROOT", nullptr);
    ScopedEnv data("XDG_DATA_HOME", xdg.c_str());
    EXPECT_EQ(os::StateRoot(), xdg / "rmc7300");
  }
  {
    ScopedEnv root("RMC7300_ROOT", nullptr);
    // With no RMC7300_ROOT, a relative XDG_DATA_HOME falls through to HOME, giving
    // home/.local/share/rmc7300.
    ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
    ScopedEnv homeVar("HOME", home.c_str());
    EXPECT_EQ(os::StateRoot(), home / ".local" / "share" / "rmc7300");
  }
  // Each root chosen above must also have been created, with mode 0700.
  for (const auto& created : {explicitRoot, xdg / "rmc7300", home / ".local" / "share" / "rmc7300"}) {
    EXPECT_TRUE(std::filesystem::is_directory(created)) << created;
    EXPECT_EQ(ModeOf(created), 0700u) << created;
  }
}

// The root is kept for each setting: every change, whichever variable makes
// it, gives the new root, and the same text in another variable another root.
TEST(StateRootTest, FollowsEachChangeOfTheSetting) {
  os::testing::ScopedStateRoot scratch;
  const std::string a = (scratch.Path() / "a").string(), b = (scratch.Path() / "b").string();
  struct Case {
    const char* root;
    const char* data;
    const char* home;
    std::filesystem::path expected;
  };
  // Each row gives RMC7300_ROOT, XDG_DATA_HOME, HOME and the expected root. For example, the
  // second row expects a/rmc7300, while the first, with the same text in RMC7300_ROOT, expected a.
  const Case cases[] = {
      {a.c_str(), nullptr, b.c_str(), a},
      {nullptr, a.c_str(), b.c_str(), std::filesystem::path(a) / "rmc7300"},  // the same text, another variable
      {nullptr, b.c_str(), b.c_str(), std::filesystem::path(b) / "rmc7300"},
      {nullptr, nullptr, a.c_str(), std::filesystem::path(a) / ".local/share/rmc7300"},
      {nullptr, nullptr, b.c_str(), std::filesystem::path(b) / ".local/share/rmc7300"},
      {b.c_str(), nullptr, b.c_str(), b},
      {a.c_str(), nullptr, b.c_str(), a},  // back to the first
  };
  for (const Case& c : cases) {
    ScopedEnv root("RMC7300_ROOT", c.root);
    ScopedEnv data("XDG_DATA_HOME", c.data);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(os::StateRoot(), c.expected);
    // The named-object folder follows the root and carries the effective uid, e.g. objects.1000
    // for uid 1000.
    EXPECT_EQ(os::NamedObjectFolder(), c.expected / ("objects." + std::to_string(::geteuid())));
  }
}

TEST(StateRootTest, ObjectFolderIsPerUserAndPerRoot) {
  os::testing::ScopedStateRoot first;
  EXPECT_EQ(os::NamedObjectFolder(), first.Path() / ("objects." + std::to_string(::geteuid())));
  // The second root repoints RMC7300_ROOT, so the object folder moves with it.
  os::testing::ScopedStateRoot second;
  EXPECT_EQ(os::NamedObjectFolder(), second.Path() / ("objects." + std::to_string(::geteuid())));
}

TEST(KnownFoldersTest, DataFoldersLiveBelowTheRoot) {
  os::testing::ScopedStateRoot root;
  EXPECT_EQ(os::CommonAppData(), root.Path() / "ProgramData");
  EXPECT_EQ(os::LocalAppData(), root.Path() / "LocalAppData");
  EXPECT_EQ(ModeOf(root.Path() / "ProgramData"), 0700u);
  EXPECT_EQ(ModeOf(root.Path() / "LocalAppData"), 0700u);
}

TEST(KnownFoldersTest, ProgramAndLibraryFolders) {
  const std::filesystem::path program = os::ProgramFolder();
  EXPECT_TRUE(std::filesystem::exists(program / "os_folders_test")) << program;
  // A function of this program, and one of the platform library.
  EXPECT_EQ(os::LibraryFolder(reinterpret_cast<const void*>(&ModeOf)), program);
  const std::filesystem::path library = os::LibraryFolder(reinterpret_cast<const void*>(&os::StateRoot));
  EXPECT_TRUE(std::filesystem::exists(library / "libplatform_os.so")) << library;
  EXPECT_TRUE(os::LibraryFolder(nullptr).empty());
}

TEST(KnownFoldersTest, TempFolderFollowsTmpdir) {
  os::testing::ScopedStateRoot root;
  {
    ScopedEnv tmp("TMPDIR", root.Path().c_str());
    EXPECT_EQ(os::TempFolder(), root.Path());
  }
  {
    // A TMPDIR that does not exist is ignored, as is an unset one, and /tmp is used instead.
    ScopedEnv tmp("TMPDIR", (root.Path() / "does-not-exist").c_str());
    EXPECT_EQ(os::TempFolder(), "/tmp");
  }
  {
    ScopedEnv tmp("TMPDIR", nullptr);
    EXPECT_EQ(os::TempFolder(), "/tmp");
  }
}

TEST(ScopedStateRootTest, RestoresTheEnvironmentAndRemovesItsFolder) {
  // Set first so the test can check that the scoped root restores an earlier value rather than
  // unsetting it.
  ScopedEnv outer("RMC7300_ROOT", "/outer/root");
  std::filesystem::path path;
  {
    os::testing::ScopedStateRoot root;
    path = root.Path();
    EXPECT_EQ(std::string(std::getenv("RMC7300_ROOT")), path.string());
    std::ofstream(path / "file") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(std::string(std::getenv("RMC7300_ROOT")), "/outer/root");
}

TEST(ScopedStateRootTest, CopiesTheBuildRegistry) {
  os::testing::ScopedStateRoot fakeBuild;
  const std::filesystem::path hives = fakeBuild.Path() / "state" / "registry";
  std::filesystem::create_directories(hives);
  std::ofstream(hives / "HKEY_CLASSES_ROOT.reg") << "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Rmc.Test]\n@=\"x\"\n\n";
  // An empty .lock file beside the hive checks that lock files are skipped during the copy.
  std::ofstream(hives / "HKEY_CLASSES_ROOT.lock");
  // BuildStateFolder appends "state", so this makes hives the build registry for the root
  // constructed below.
  ScopedEnv build("RMC7300_BUILD_DIR", fakeBuild.Path().c_str());

  os::testing::ScopedStateRoot root(true);
  EXPECT_TRUE(std::filesystem::exists(root.Path() / "registry" / "HKEY_CLASSES_ROOT.reg"));
  EXPECT_FALSE(std::filesystem::exists(root.Path() / "registry" / "HKEY_CLASSES_ROOT.lock"));
  // The fake build state has no ProgramData folder, so the copy reports false.
  EXPECT_FALSE(root.CopyFromBuildState("ProgramData"));
}

}  // namespace
