/*
 * Tests the server's logic without COM or Qt: reading the ELF version section, including damaged
 * files, building the About box rows, formatting the error code line, and the DevName setting
 * through DevNameSetting and CRegistryKey. Version tests use the fixture program and library named
 * by the WRMC_FIXTURE_* macros, and FixtureFolders for folder layouts. Registry tests run under a
 * ScopedStateRoot that each test owns.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "about_box.h"
#include "dev_name.h"
#include "error_box.h"
#include "fixture_folders.h"
#include "module_version.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "registry_key.h"
#include "wrmccommon/settings_key.h"

namespace wrmccommon {
namespace {

namespace fs = std::filesystem;
using testing::FixtureFolders;

// ---------------------------------------------------------------- version resource

TEST(ModuleVersion, ReadsProductNameAndVersionOfProgramsAndLibraries) {
  CModuleVersion program;
  ASSERT_TRUE(program.Load(WRMC_FIXTURE_PROGRAM));
  EXPECT_EQ(program.QueryString("ProductName"), testing::kProgramProduct);
  EXPECT_EQ(program.QueryString("FileVersion"), testing::kProgramVersion);
  // A key the resource does not hold reads as an empty string.
  EXPECT_EQ(program.QueryString("CompanyName"), "");

  CModuleVersion library;
  ASSERT_TRUE(library.Load(WRMC_FIXTURE_LIBRARY));
  EXPECT_EQ(library.QueryString("ProductName"), testing::kLibraryProduct);
  EXPECT_EQ(library.QueryString("FileVersion"), testing::kLibraryVersion);
}

class DamagedFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(path_); }
  // Each call replaces the file at path_, and TearDown removes it after every test.
  fs::path Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  static std::string FixtureBytes() {
    std::ifstream in(WRMC_FIXTURE_LIBRARY, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The process id in the file name keeps test processes running in parallel from sharing one
  // file.
  fs::path path_ = fs::temp_directory_path() / ("wrmccommon-damaged-" + std::to_string(getpid()));
};

TEST_F(DamagedFile, GivesNoVersionAndNeverReadsOutsideTheFile) {
  const std::string whole = FixtureBytes();
  // With more than 4096 bytes, the cut points below are all different and all lie inside the file.
  ASSERT_GT(whole.size(), 4096u);
  // Cut at the ELF header, inside it, and before the section headers at the end.
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{40}, std::size_t{64}, whole.size() / 2,
                           whole.size() - 8}) {
    CModuleVersion version;
    EXPECT_FALSE(version.Load(Write(whole.substr(0, size)))) << size << " bytes";
    // After a failed Load, queries still answer empty.
    EXPECT_EQ(version.QueryString("ProductName"), "");
  }
  CModuleVersion text;
  // The length of 17 is given explicitly, because the embedded NULs would otherwise end the string
  // after "ProductName".
  EXPECT_FALSE(text.Load(Write(std::string("ProductName\0Fake\0", 17))));
  CModuleVersion missing;
  EXPECT_FALSE(missing.Load("/nonexistent/wRmcConf"));
}

TEST_F(DamagedFile, SectionHeadersPointingOutsideTheFileGiveNoVersion) {
  std::string bytes = FixtureBytes();
  // e_shoff of an ELF64 header lies at offset 0x28.
  const std::uint64_t farAway = 0x7FFFFFFFFFFF0000ull;
  // The 8 bytes of farAway are written in the machine's byte order over e_shoff. Load has to
  // reject this offset rather than follow it.
  bytes.replace(0x28, sizeof farAway, reinterpret_cast<const char*>(&farAway), sizeof farAway);
  CModuleVersion version;
  EXPECT_FALSE(version.Load(Write(bytes)));
}

TEST(ParseVersionStrings, TakesPairsUntilAnEmptyKeyOrAnIncompletePair) {
  using namespace std::string_literals;
  // "A\0one\0B\0\0" gives A=one and B="". B's pair is complete because a NUL ends its empty value,
  // so there are 2 entries.
  EXPECT_EQ(ParseVersionStrings("A\0one\0B\0\0"s).size(), 2u);
  EXPECT_EQ(ParseVersionStrings("A\0one\0B\0\0"s).at("B"), "");
  // The empty key after the first pair ends parsing, so C is never read and 1 entry remains.
  EXPECT_EQ(ParseVersionStrings("A\0one\0\0C\0three\0"s).size(), 1u);
  EXPECT_EQ(ParseVersionStrings("A\0one\0B\0two"s).size(), 1u);  // no NUL after "two"
  EXPECT_TRUE(ParseVersionStrings("").empty());
}

// ---------------------------------------------------------------- About box

TEST(WithTrailingSeparator, AppendsOneSlashOnlyWhenMissing) {
  EXPECT_EQ(WithTrailingSeparator("/opt/rmc"), "/opt/rmc/");
  EXPECT_EQ(WithTrailingSeparator("/opt/rmc/"), "/opt/rmc/");
  // An empty folder becomes just "/".
  EXPECT_EQ(WithTrailingSeparator(""), "/");
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
}

TEST(AboutBoxContent, ListsProgramsFromTheCallersFolderAndLibrariesFromTheSharedOne) {
  FixtureFolders folders;
  const AboutBoxContent content = BuildAboutBoxContent(folders.Programs().string(), folders.Shared().string());
  // The row order is fixed: three programs, then two libraries. wRmcNode is missing from Programs,
  // yet it is still listed with empty cells.
  const std::vector<VersionRow> expected = {
      {testing::kProgramProduct, "wRmcConf", testing::kProgramVersion},
      {"", "wRmcNode", ""},  // not installed: empty cells
      {testing::kProgramProduct, "wRmcCal", testing::kProgramVersion},
      {testing::kLibraryProduct, "libRmc7300.so", testing::kLibraryVersion},
      {testing::kLibraryProduct, "libZelBase.so", testing::kLibraryVersion},
  };
  EXPECT_EQ(content.rows, expected);
  EXPECT_EQ(content.callerFolder, folders.Programs().string() + "/");
}

TEST(AboutBoxContent, FolderWithAndWithoutTrailingSlashListsTheSameFiles) {
  FixtureFolders folders;
  const std::string programs = folders.Programs().string();
  const auto without = BuildAboutBoxContent(programs, folders.Shared().string());
  const auto with = BuildAboutBoxContent(programs + "/", folders.Shared().string() + "/");
  EXPECT_EQ(without.rows, with.rows);
  EXPECT_EQ(without.callerFolder, with.callerFolder);
  EXPECT_FALSE(with.rows[0].program.empty());
}

TEST(AboutBoxContent, UnreadableFoldersGiveFiveRowsWithEmptyCells) {
  // An empty caller folder and a shared folder that does not exist still give five rows, each
  // keeping its file name.
  const auto content = BuildAboutBoxContent("", "/nonexistent/shared");
  ASSERT_EQ(content.rows.size(), 5u);
  for (const VersionRow& row : content.rows) {
    EXPECT_EQ(row.program, "");
    EXPECT_EQ(row.build, "");
    EXPECT_FALSE(row.fileName.empty());
  }
  EXPECT_EQ(content.callerFolder, "/");
}

// The build tree as installed: the programs in bin/, the shared components in
// lib/. Every one of them carries its own product name and version, without
// its component asking for it.
TEST(AboutBoxContent, BuiltProgramsAndLibrariesShowTheirProductAndVersion) {
  // When RMC7300_BUILD_DIR is unset, the test fails instead of being skipped.
  const char* buildDir = std::getenv("RMC7300_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr);
  const fs::path bin = fs::path(buildDir) / "bin";
  const fs::path lib = fs::path(buildDir) / "lib";
  const AboutBoxContent content = BuildAboutBoxContent(bin.string(), lib.string());
  for (const VersionRow& row : content.rows) {
    // rfind with position 0 is a starts-with check: names beginning with "lib" are taken as
    // libraries and the rest as programs.
    const bool program = row.fileName.rfind("lib", 0) != 0;
    // Only programs may be missing from the tree; every library row must carry data.
    if (program && !fs::exists(bin / row.fileName)) continue;  // not built in this tree
    EXPECT_NE(row.program, "") << row.fileName;
    EXPECT_NE(row.build, "") << row.fileName;
  }
  // Row 3 is libRmc7300.so; its build is compared as the exact text stored in its resource.
  EXPECT_EQ(content.rows[3].program, "Rmc7300 Driver Objects");
  EXPECT_EQ(content.rows[3].build, "1, 55, 0, 27");
  EXPECT_EQ(content.rows[4].build, "1.1.0");

  // Every other shared library and module of the tree, and the programs that are
  // not tests, carry version data too; their own name is the fallback product.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(lib)) {
    if (entry.path().extension() == ".so") files.push_back(entry.path());
  }
  // Besides every .so in lib/, only these three programs are checked, and only when they are
  // built.
  for (const char* name : {"regsvr", "rmc7300-sim", "wRmcNode"}) {
    if (fs::exists(bin / name)) files.push_back(bin / name);
  }
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    CModuleVersion version;
    EXPECT_TRUE(version.Load(file)) << file;
    EXPECT_NE(version.QueryString("ProductName"), "") << file;
    EXPECT_NE(version.QueryString("FileVersion"), "") << file;
  }
}

// ---------------------------------------------------------------- error box

struct CodeLineCase {
  const char* templ;
  std::int32_t code;
  const char* expected;
};

class ErrorCodeLine : public ::testing::TestWithParam<CodeLineCase> {};

TEST_P(ErrorCodeLine, IsTheTemplateWithTheSignedCode) {
  EXPECT_EQ(FormatErrorCodeLine(GetParam().templ, GetParam().code), GetParam().expected);
}

// The last case traces the cut: 59 characters come before %ld. Putting in "-1234567" makes 67
// characters, and cutting to 63 keeps "-123".
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorCodeLine,
    ::testing::Values(CodeLineCase{"App Error Code: %ld", -5, "App Error Code: -5"},
                      CodeLineCase{"App Error Code: %ld", 3107, "App Error Code: 3107"},
                      CodeLineCase{"App Error Code: %ld", INT32_MIN, "App Error Code: -2147483648"},
                      CodeLineCase{"App Error Code: %ld", -2147220992, "App Error Code: -2147220992"},
                      // A template is text, never a format: other directives stay as they are.
                      CodeLineCase{"%s %n %ld", 1, "%s %n 1"},
                      CodeLineCase{"no code here", 7, "no code here"},
                      // Cut to 63 characters.
                      CodeLineCase{"0123456789012345678901234567890123456789012345678901234567 %ld", -1234567,
                                   "0123456789012345678901234567890123456789012345678901234567 -123"}));

// ---------------------------------------------------------------- DevName

class RegistryTest : public ::testing::Test {
 protected:
  // The value is written straight through os::reg, so the tests can store any type or length that
  // DevNameSetting itself would never write.
  static void StoreRaw(const os::reg::Value& value) {
    ASSERT_TRUE(os::reg::SetValue(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey, kDevNameValue, value));
  }
  static std::optional<os::reg::Value> Stored() {
    return os::reg::GetValue(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey, kDevNameValue);
  }
  os::testing::ScopedStateRoot root_;
};

TEST_F(RegistryTest, DevNameReadsBackNamesUpTo259Characters) {
  struct Case {
    os::reg::Value stored;
    std::string expected;
  };
  const std::string longest(259, 'A');
  // 260 characters is one over the limit; this case reads back the default.
  const std::string tooLong(260, 'A');
  // 259 characters of two bytes each still fit.
  std::string wide;
  for (int i = 0; i < 259; ++i) wide += "\xC3\xA9";
  // A DWORD reads back the default because it is not a string. An empty string is a valid stored
  // name and reads back empty, not as the default.
  const std::vector<Case> cases = {
      {os::reg::Value::String("ASRL1::INSTR"), "ASRL1::INSTR"},
      {os::reg::Value::String(longest), longest},
      {os::reg::Value::String(wide), wide},
      {os::reg::Value::String(tooLong), kDefaultDevName},
      {os::reg::Value::String(""), ""},
      {os::reg::Value::Dword(7), kDefaultDevName},
  };
  for (const Case& c : cases) {
    StoreRaw(c.stored);
    EXPECT_EQ(DevNameSetting::Load().Get(), c.expected) << c.stored.text.size() << " bytes";
  }
}

TEST_F(RegistryTest, DevNameDefaultsToAValidResourceAndCreatesTheKey) {
  // Load creates the settings key even though it writes no value; storing the unchanged default
  // afterwards writes nothing.
  const DevNameSetting setting = DevNameSetting::Load();
  EXPECT_EQ(setting.Get(), "GPIB0::1::INSTR");
  EXPECT_TRUE(os::reg::KeyExists(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey));
  setting.StoreIfChanged();
  EXPECT_FALSE(Stored().has_value());
}

TEST_F(RegistryTest, DevNameIsWrittenBackOnlyWhenChanged) {
  StoreRaw(os::reg::Value::String("GPIB0::5::INSTR"));
  // Both copies load the same name, so each one compares later changes against "GPIB0::5::INSTR".
  DevNameSetting first = DevNameSetting::Load();
  DevNameSetting second = DevNameSetting::Load();

  first.Set("ASRL1::INSTR");
  first.StoreIfChanged();
  EXPECT_EQ(Stored()->text, "ASRL1::INSTR");

  // The second copy still holds the old name and, unchanged, does not put it back.
  EXPECT_EQ(second.Get(), "GPIB0::5::INSTR");
  // Setting the value it read leaves second unchanged, so its store does not put the stale name
  // back.
  second.Set("GPIB0::5::INSTR");
  second.StoreIfChanged();
  EXPECT_EQ(Stored()->text, "ASRL1::INSTR");

  // An empty name is a change like any other.
  DevNameSetting third = DevNameSetting::Load();
  third.Set("");
  third.StoreIfChanged();
  EXPECT_EQ(Stored()->text, "");
}

TEST_F(RegistryTest, RegistryKeyCutsAStoredNulAndReadsNothingWhenClosed) {
  // The length of 20 is given explicitly to keep the NUL and "junk" in the stored value.
  StoreRaw(os::reg::Value::String(std::string("GPIB0::5::INSTR\0junk", 20)));
  CRegistryKey key;
  // A key that was never opened gives the fallback even though the value exists.
  EXPECT_EQ(key.QueryString(kDevNameValue, "fallback", 259), "fallback");
  ASSERT_TRUE(key.Open(os::reg::Hive::CurrentUser, kUtilitiesSettingsKey));
  EXPECT_EQ(key.QueryString(kDevNameValue, "fallback", 259), "GPIB0::5::INSTR");
  EXPECT_EQ(key.QueryString("Missing", "fallback", 259), "fallback");
  key.Close();
  EXPECT_FALSE(key.SetString(kDevNameValue, "x"));
  // Open does not create a missing key; it returns false.
  EXPECT_FALSE(key.Open(os::reg::Hive::CurrentUser, "SOFTWARE\\Vandrel\\NoSuchKey"));
}

}  // namespace
}  // namespace wrmccommon
