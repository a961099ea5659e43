/*
 * Tests the INI-style profile store. profile::Document parses text held in memory, finds values by
 * section and key without regard to case, and edits that text line by line. The free functions in
 * profile do the same reads and edits on a file on disk. Each file test runs inside its own
 * ScopedStateRoot folder. Child processes show that one process sees another's writes and that
 * parallel writers lose no key. The same tests check that Load keeps handing back one parsed
 * document while the file stays unchanged.
 */
#include "os/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace {

namespace profile = os::profile;
using os::testing::ChildProcess;
using os::testing::ReadText;
using os::testing::WriteText;

// Fixture whose ScopedStateRoot gives each test a fresh folder; File() names a file inside it,
// TEST.INI unless another name is passed.
class ProfileFileTest : public ::testing::Test {
 protected:
  std::filesystem::path File(const char* name = "TEST.INI") const { return root_.Path() / name; }
  os::testing::ScopedStateRoot root_;
};

// ---- reading ----

constexpr const char* kSample =
    "; catalogue of tests\n"
    "[ModuleType]\n"
    "Type001 = JOX 20-5, 1, 2, 5, 0\n"
    "type002=\t second \t\n"
    "Type001=shadowed by the first\n"
    "Empty=\n"
    "Equals=a=b=c\n"
    "no equals sign here\n"
    ";Commented=out\n"
    "\n"
    "[ Spaced Section ]\n"
    "Key=spaced\n"
    "[modulETYPE]\n"
    "Type003=from the repeated section\n"
    "Type002=not this one\n";

// One lookup into kSample: the section and key as asked, often in another case than the file's,
// and the text GetString must return, where "<default>" means the lookup fell through to the
// default.
struct ReadCase {
  const char* section;
  const char* key;
  const char* expected;
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

// Each case parses kSample anew. The first Type001 line wins over the later duplicate. The
// repeated [modulETYPE] adds Type003 but cannot replace type002 from the first block. Spaces
// inside the brackets are trimmed from the section name. A line without '=' or one starting with
// ';' never yields a key.
TEST_P(ProfileReadTest, FindsValuesLikeTheProfileCall) {
  profile::Document doc(kSample);
  const ReadCase& c = GetParam();
  EXPECT_EQ(doc.GetString(c.section, c.key, "<default>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(ReadCase{"ModuleType", "Type001", "JOX 20-5, 1, 2, 5, 0"},  // trimmed, first wins
                      ReadCase{"MODULETYPE", "TYPE002", "second"},               // case, tabs trimmed
                      ReadCase{"moduletype", "Type003", "from the repeated section"},
                      ReadCase{"ModuleType", "Empty", ""},                       // empty is not missing
                      ReadCase{"ModuleType", "Equals", "a=b=c"},                 // first '=' splits
                      ReadCase{"ModuleType", "Missing", "<default>"},
                      ReadCase{"ModuleType", "no equals sign here", "<default>"},
                      ReadCase{"ModuleType", ";Commented", "<default>"},
                      ReadCase{"Spaced Section", "key", "spaced"},
                      ReadCase{"NoSuchSection", "Type001", "<default>"}));

// Each name comes back once, spelled as it first appears. The repeated section adds Type003 but no
// second section name. type002 keeps its lowercase spelling though Type002 comes later. The
// comment, the line without '=' and ;Commented give no key names.
TEST(ProfileDocumentTest, ListsSectionsAndKeysOnceInFileOrder) {
  profile::Document doc(kSample);
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"ModuleType", "Spaced Section"}));
  EXPECT_EQ(doc.KeyNames("MODULETYPE"),
            (std::vector<std::string>{"Type001", "type002", "Empty", "Equals", "Type003"}));
  EXPECT_TRUE(doc.KeyNames("none").empty());
}

// A buffer size counted the way the profile call counts it, with room for the terminator, and the
// text the multi-byte value must be cut to.
struct TruncationCase {
  size_t bufferSize;
  const char* expected;
};

class ProfileTruncationTest : public ::testing::TestWithParam<TruncationCase> {};

// A size of n keeps at most n - 1 characters, and 0 keeps none: for "abcdef", size 3 gives "ab".
// The missing key's default is cut the same way. The multi-byte value is cut by whole characters,
// never inside one, so its expected text is given per case.
TEST_P(ProfileTruncationTest, CutsToTheBuffer) {
  profile::Document doc("[s]\nascii=abcdef\nwide=\xC3\xA4\xC3\xB6\xC3\xBC\n");
  const auto& c = GetParam();
  std::string ascii = doc.GetString("s", "ascii", "", c.bufferSize);
  EXPECT_EQ(ascii, std::string("abcdef").substr(0, c.bufferSize ? c.bufferSize - 1 : 0));
  EXPECT_EQ(doc.GetString("s", "wide", "", c.bufferSize), c.expected);
  EXPECT_EQ(doc.GetString("s", "missing", "defaultvalue", c.bufferSize),
            std::string("defaultvalue").substr(0, c.bufferSize ? c.bufferSize - 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProfileTruncationTest,
                         ::testing::Values(TruncationCase{0, ""}, TruncationCase{1, ""},
                                           TruncationCase{3, "\xC3\xA4\xC3\xB6"},  // characters, not bytes
                                           TruncationCase{4, "\xC3\xA4\xC3\xB6\xC3\xBC"},
                                           TruncationCase{256, "\xC3\xA4\xC3\xB6\xC3\xBC"}));

// With a buffer of 256 the 300-character value keeps its first 255; without a size, GetString
// returns the whole value uncut.
TEST(ProfileDocumentTest, LongValueIsCutAt255Characters) {
  std::string value(300, 'x');
  profile::Document doc("[s]\nk=" + value + "\n");
  EXPECT_EQ(doc.GetString("s", "k", "", 256), value.substr(0, 255));
  EXPECT_EQ(doc.GetString("s", "k"), value);
}

// The text written after "k=", and the value GetInt must return when 77 is the default.
struct IntCase {
  const char* text;  // nullptr: key missing
  int expected;
};

class ProfileIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileIntTest, ConvertsLikeTheProfileCall) {
  const auto& c = GetParam();
  profile::Document doc(c.text ? std::string("[s]\nk=") + c.text + "\n" : std::string("[s]\n"));
  EXPECT_EQ(doc.GetInt("s", "k", 77), c.expected) << (c.text ? c.text : "(missing)");
}

// Leading spaces and a sign are accepted, and reading stops at the first non-digit, so "12abc"
// gives 12 and "1.5" gives 1. Text with no digits gives 0, not the default, and "0x10" stops at
// the x and gives 0. Only a missing key or an empty value yields 77. Numbers past the int range
// wrap modulo 2^32: 4294967295 is 2^32 - 1 and reads as -1, and 2147483648 is 2^31 and reads as
// INT32_MIN.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileIntTest,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"  -7", -7}, IntCase{"+5", 5},
                                           IntCase{"12abc", 12}, IntCase{"1.5", 1}, IntCase{"abc", 0},
                                           IntCase{"-", 0}, IntCase{"0x10", 0}, IntCase{"", 77},
                                           IntCase{nullptr, 77}, IntCase{"4294967295", -1},
                                           IntCase{"2147483648", INT32_MIN}));

// ---- writing ----

TEST(ProfileDocumentTest, WritesKeepEveryOtherLine) {
  // Writing an existing key rewrites only its line. The key keeps the file's spelling, and the old
  // value is dropped together with its spaces and the "; not a comment" text, which was part of
  // the value. A new key goes after its section's last non-blank line, here the indented comment,
  // so it lands before the blank line. "Dev" is no prefix match for DeviceList, so a new section
  // is appended after a blank line. Every added line uses the file's CR LF ending.
  profile::Document doc(
      "; header comment\r\n"
      "[GeneralInfo]\r\n"
      "Copyright = old  ; not a comment\r\n"
      "  ; indented comment\r\n"
      "\r\n"
      "[DeviceList]\r\n"
      "Device01=GPIB0::1::INSTR\r\n");
  EXPECT_TRUE(doc.WriteString("generalinfo", "COPYRIGHT", "new"));
  EXPECT_TRUE(doc.WriteString("GeneralInfo", "DllBuild", "1.1.0"));
  EXPECT_TRUE(doc.WriteString("Dev", "Slot01", "1, 3, 4, 0, 0"));
  EXPECT_EQ(doc.Text(),
            "; header comment\r\n"
            "[GeneralInfo]\r\n"
            "Copyright=new\r\n"
            "  ; indented comment\r\n"
            "DllBuild=1.1.0\r\n"
            "\r\n"
            "[DeviceList]\r\n"
            "Device01=GPIB0::1::INSTR\r\n"
            "\r\n"
            "[Dev]\r\n"
            "Slot01=1, 3, 4, 0, 0\r\n");
}

// What is read back stays what the file held, through any number of rewrites of
// other lines; lines that no write touched keep every byte.
TEST(ProfileDocumentTest, RewritesChangeNoOtherValue) {
  // text is a whole file, and value is what GetString("S", "k") must read from it, before and
  // after every rewrite.
  struct Case {
    const char* what;
    std::string text;
    std::string value;  // of [S] k
  };
  // Only the one CR right before a line feed, or a lone CR at the very end, ends a line; any other
  // CR belongs to the value, so "v\r\r\r\n" reads "v\r\r" and "a\rb" keeps its CR.
  const Case cases[] = {
      {"CRs before a line feed", "[S]\nk=v\r\r\r\nz=1\n", "v\r\r"},
      {"CRs before CR LF", "[S]\r\nk=v\r\r\r\nz=1\r\n", "v\r\r"},
      {"CRs at the end of the file", "[S]\nk=v\r\r\r", "v\r\r"},
      {"one CR at the end of the file", "[S]\r\nk=v\r", "v"},
      {"a CR inside", "[S]\nk=a\rb\n", "a\rb"},
      {"mixed line ends", "[S]\r\nk=v\nz=1\r\n", "v"},
      {"no line end at all", "[S]\nk=v", "v"},
  };
  for (const Case& c : cases) {
    profile::Document doc(c.text);
    EXPECT_EQ(doc.GetString("S", "k"), c.value) << c.what;
    // Each round adds a key to another section and then reparses the written text. A change to how
    // line ends are written would therefore show as a changed value within the three rounds.
    for (int rewrite = 1; rewrite <= 3; ++rewrite) {
      ASSERT_TRUE(doc.WriteString("Other", "n" + std::to_string(rewrite), "x")) << c.what;
      doc = profile::Document(doc.Text());
      EXPECT_EQ(doc.GetString("S", "k"), c.value) << c.what << ", rewrite " << rewrite;
    }
    // Every byte of the original except its last must still open the rewritten text.
    EXPECT_EQ(doc.Text().substr(0, c.text.size() - 1), c.text.substr(0, c.text.size() - 1)) << c.what;
  }
}

// [A] and [a] are one section written in two places, so DeleteKey("a", "K") drops k=1, K=2 and k=5
// together while keep and [B]'s k stay. The second DeleteKey finds nothing and returns false.
// DeleteSection likewise removes both blocks with all their lines, leaving only [B].
TEST(ProfileDocumentTest, DeletesKeysAndSectionsEverywhere) {
  profile::Document doc("[A]\nk=1\nK=2\nother=3\n[B]\nk=4\n[a]\nk=5\nkeep=6\n");
  EXPECT_TRUE(doc.DeleteKey("a", "K"));
  EXPECT_EQ(doc.GetString("A", "k", "gone"), "gone");
  EXPECT_EQ(doc.GetString("A", "keep"), "6");
  EXPECT_EQ(doc.GetString("B", "k"), "4");
  EXPECT_FALSE(doc.DeleteKey("A", "k"));
  EXPECT_TRUE(doc.DeleteSection("A"));
  EXPECT_FALSE(doc.HasSection("a"));
  EXPECT_FALSE(doc.DeleteSection("A"));
  EXPECT_EQ(doc.Text(), "[B]\nk=4\n");
}

// Names that would read back as some other line are refused: a section holding ']' or a line
// break, a key holding '=', an empty key, or one starting with '[' or ';'. A value with a line
// break or a NUL is refused too. Refused writes leave the text empty, while '=' and spaces inside
// a value are kept as written.
TEST(ProfileDocumentTest, RefusesWhatWouldBreakTheFile) {
  profile::Document doc;
  EXPECT_FALSE(doc.WriteString("Sec]tion", "k", "v"));
  EXPECT_FALSE(doc.WriteString("Sec\ntion", "k", "v"));
  EXPECT_FALSE(doc.WriteString("s", "a=b", "v"));
  EXPECT_FALSE(doc.WriteString("s", "", "v"));
  EXPECT_FALSE(doc.WriteString("s", "[k", "v"));
  EXPECT_FALSE(doc.WriteString("s", ";k", "v"));
  EXPECT_FALSE(doc.WriteString("s", "k", "two\nlines"));
  EXPECT_FALSE(doc.WriteString("s", "k", std::string("nul\0inside", 10)));
  EXPECT_EQ(doc.Text(), "");
  EXPECT_TRUE(doc.WriteString("s", "k", "v = w"));
  EXPECT_EQ(doc.GetString("s", "k"), "v = w");
}

// WriteString creates a missing file with mode 0600 and plain "\n" line ends. A file in a missing
// folder is not created, and the write reports failure.
TEST_F(ProfileFileTest, WriteCreatesTheFilePrivately) {
  ASSERT_TRUE(profile::WriteString(File(), "DeviceList", "Device01", "ASRL1::INSTR"));
  EXPECT_EQ(ReadText(File()), "[DeviceList]\nDevice01=ASRL1::INSTR\n");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(profile::GetString(File(), "devicelist", "device01"), "ASRL1::INSTR");
  // No folder, no file: the write fails.
  EXPECT_FALSE(profile::WriteString(root_.Path() / "missing" / "X.INI", "s", "k", "v"));
}

// Deleting from a file that does not exist succeeds without creating it. An Edit whose callback
// returns false also writes nothing, though it changed the document, and still reports success.
TEST_F(ProfileFileTest, DeletingFromAMissingFileCreatesNothing) {
  EXPECT_TRUE(profile::DeleteSection(File(), "s"));
  EXPECT_TRUE(profile::DeleteKey(File(), "s", "k"));
  EXPECT_TRUE(profile::Edit(File(), [](profile::Document& d) {
    d.WriteString("s", "k", "v");
    return false;
  }));
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_EQ(profile::GetString(File(), "s", "k", "none"), "none");
  EXPECT_TRUE(profile::SectionNames(File()).empty());
}

// Edit loads the file once, runs the callback, and writes the result once when the callback
// returns true. std::to_string(100 + i).substr(1) zero-pads the slot number: i = 1 gives "101" and
// then "01".
TEST_F(ProfileFileTest, EditAppliesSeveralChangesInOneWrite) {
  ASSERT_TRUE(profile::WriteString(File(), "Old", "k", "v"));
  ASSERT_TRUE(profile::Edit(File(), [](profile::Document& d) {
    d.DeleteSection("Old");
    for (int i = 1; i <= 32; ++i) d.WriteString("Dev", "Slot" + std::to_string(100 + i).substr(1), "0, 0, 0, 0, 0");
    return true;
  }));
  EXPECT_EQ(profile::SectionNames(File()), std::vector<std::string>{"Dev"});
  EXPECT_EQ(profile::KeyNames(File(), "Dev").size(), 32u);
  EXPECT_EQ(profile::GetString(File(), "Dev", "Slot32"), "0, 0, 0, 0, 0");
}

// A rewrite keeps the existing 0640 mode, not the 0600 that new files get.
TEST_F(ProfileFileTest, KeepsTheModeOfAnExistingFile) {
  WriteText(File(), "[s]\nk=1\n");
  ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
  ASSERT_TRUE(profile::WriteString(File(), "s", "k", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// With mode 0444 the write fails and the content stays as it was.
TEST_F(ProfileFileTest, LeavesAReadOnlyFileAlone) {
  WriteText(File(), "[s]\nk=1\n");
  ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
  EXPECT_FALSE(profile::WriteString(File(), "s", "k", "2"));
  EXPECT_EQ(ReadText(File()), "[s]\nk=1\n");
}

// ---- changes on disk ----

TEST_F(ProfileFileTest, SeesAFileRewrittenInPlace) {
  // Same size, same inode, possibly the same timestamp tick: still noticed.
  for (int round = 0; round < 20; ++round) {
    // round % 10 keeps the value to one digit, so every write has the same size and only the
    // content tells the rounds apart.
    std::string value = std::to_string(round % 10);
    WriteText(File(), "[s]\nk=" + value + "\n");
    ASSERT_EQ(profile::GetString(File(), "s", "k"), value) << "round " << round;
  }
}

// The first GetString may cache the parse. "after!" is as long as "before", so the child's change
// shows only in the content.
TEST_F(ProfileFileTest, SeesWritesOfAnotherProcess) {
  ASSERT_TRUE(profile::WriteString(File(), "s", "k", "before"));
  EXPECT_EQ(profile::GetString(File(), "s", "k"), "before");
  ChildProcess child([&] { return profile::WriteString(File(), "s", "k", "after!"); });
  ASSERT_TRUE(child.Succeeded());
  EXPECT_EQ(profile::GetString(File(), "s", "k"), "after!");
}

// 500 lines make the parse worth caching. Two Loads of the unchanged file compare equal, and after
// a write the next Load returns something different.
TEST_F(ProfileFileTest, ParsesAnUnchangedFileOnce) {
  std::string text;
  for (int i = 1; i <= 500; ++i) text += "Track" + std::to_string(i) + "=JOX " + std::to_string(i) + ", " + std::to_string(i) + "\n";
  WriteText(File(), "[PSInfo]\n" + text);
  // Let the file's timestamp age, so it can be trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto first = profile::Load(File());
  EXPECT_EQ(profile::Load(File()), first);
  EXPECT_EQ(first->GetString("psinfo", "track500"), "JOX 500, 500");
  ASSERT_TRUE(profile::WriteString(File(), "PSInfo", "Track001", "x"));
  EXPECT_NE(profile::Load(File()), first);
}

// Four writer processes each add 25 keys to a section of their own. Meanwhile a reader checks the
// sentinel on every read, both in the raw text and through GetString, so a half-written file would
// fail it. Afterwards each section must hold all its keys, so no writer's update overwrote
// another's.
TEST_F(ProfileFileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 25;
  ASSERT_TRUE(profile::WriteString(File(), "Sentinel", "present", "yes"));
  ChildProcess reader([&] {
    for (int i = 0; i < 300; ++i) {
      std::string text = ReadText(File());
      if (text.find("[Sentinel]\npresent=yes\n") == std::string::npos) return false;
      if (profile::GetString(File(), "Sentinel", "present") != "yes") return false;
      usleep(1000);
    }
    return true;
  });
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([&, w] {
      for (int i = 0; i < kKeysEach; ++i) {
        if (!profile::WriteString(File(), "W" + std::to_string(w), "k" + std::to_string(i), std::to_string(i))) return false;
      }
      return true;
    }));
  }
  for (auto& writer : writers) EXPECT_TRUE(writer->Succeeded());
  EXPECT_TRUE(reader.Succeeded());
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(profile::KeyNames(File(), "W" + std::to_string(w)).size(), size_t(kKeysEach)) << "writer " << w;
  }
}

// WinIniFile is WIN.INI in the current state root. Before any write, the lookup falls back to the
// default it is given.
TEST(ProfileWinIniTest, LivesBelowTheStateRoot) {
  os::testing::ScopedStateRoot root;
  EXPECT_EQ(profile::WinIniFile(), root.Path() / "WIN.INI");
  EXPECT_EQ(profile::GetString(profile::WinIniFile(), "intl", "sDecimal", ".", 255), ".");
  ASSERT_TRUE(profile::WriteString(profile::WinIniFile(), "intl", "sDecimal", ","));
  EXPECT_EQ(profile::GetString(profile::WinIniFile(), "INTL", "SDECIMAL", ".", 255), ",");
}

}  // namespace
