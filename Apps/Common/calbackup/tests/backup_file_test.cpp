// The calibration backup file: its name, its text, the reader's checks and
// the writer's replacement of the previous file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "calbackup/backup_file.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace calbackup {
namespace {

namespace fs = std::filesystem;
using os::testing::ReadText;
using os::testing::WriteText;

// A board image with a negative gain word (a gain above 32767 reads back
// negative) and zeros, as a module-type-1 board returns it.
Words SampleWords() {
  // Values i*100 reach only 3500 at index 35, so every word lies in range; word 12 exercises the
  // minus sign, and word 28 holds 32767.
  Words words {};
  for (int i = 0; i < kRecordCount; ++i) words[static_cast<size_t>(i)] = i * 100;
  words[0] = 1;
  words[12] = -25536;
  words[28] = 32767;
  words[36] = 0;
  return words;
}

// Builds the expected text with to_string and CR LF, apart from FormatBackup, so the golden test
// compares two separate constructions.
std::string SampleText() {
  std::string text;
  for (int i = 0; i < kRecordCount; ++i) {
    const int value = SampleWords()[static_cast<size_t>(i)];
    text += std::to_string(i) + "," + std::to_string(value) + "\r\n";
  }
  return text;
}

TEST(BackupFileName, Table) {
  struct Case {
    std::string devName;
    int node;
    Extension extension;
    std::optional<std::string> expected;
  };
  // Each case gives the exact name, or nullopt for nodes 0, 37 and -5; the device names cover
  // separators, dots, control bytes, UTF-8 bytes and the empty string.
  const Case cases[] = {
      {"GPIB0::1::INSTR", 5, Extension::kVoltage, "GPIB0__1__INSTR_n05.CAL"},
      {"ASRL1::INSTR", 12, Extension::kOther, "ASRL1__INSTR_n12.cal"},
      {"TCPIP0::10.0.0.7::5025::SOCKET", 16, Extension::kOther, "TCPIP0__10.0.0.7__5025__SOCKET_n16.cal"},
      // three colons: the first two pair up, the third is no file-name character
      {"GPIB0:::1", 1, Extension::kOther, "GPIB0___1_n01.cal"},
      // a serial device path: one component, no folder
      {"ASRL/dev/ttyUSB0::INSTR", 3, Extension::kVoltage, "ASRL_dev_ttyUSB0__INSTR_n03.CAL"},
      {"../../etc/passwd", 1, Extension::kOther, ".._.._etc_passwd_n01.cal"},
      {"..", 2, Extension::kOther, ".._n02.cal"},
      {std::string("A\x01\tB C\x7f", 7), 9, Extension::kOther, "A__B_C__n09.cal"},
      {"SIM0::USB::INSTR\xc3\xa9", 36, Extension::kOther, "SIM0__USB__INSTR___n36.cal"},
      {"", 1, Extension::kOther, "_n01.cal"},
      {"GPIB0::1::INSTR", 0, Extension::kOther, std::nullopt},
      {"GPIB0::1::INSTR", 37, Extension::kOther, std::nullopt},
      {"GPIB0::1::INSTR", -5, Extension::kVoltage, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto name = BackupFileName(c.devName, c.node, c.extension);
    EXPECT_EQ(name, c.expected) << c.devName << " node " << c.node;
    if (name) {
      // filename() returns the whole string only when it holds no path separator, so even
      // "../../etc/passwd" stays inside the backup folder.
      EXPECT_EQ(fs::path(*name).filename().string(), *name) << "one path component";
    }
  }
}

TEST(BackupFileText, GoldenText) {
  const auto text = FormatBackup(SampleWords());
  ASSERT_TRUE(text);
  // "0,1\r\n" (5 characters) plus "1,100\r\n" and "2,200\r\n" (7 each) make 19, so the 20th
  // character is the "3" of the next line.
  EXPECT_EQ(text->substr(0, 20), "0,1\r\n1,100\r\n2,200\r\n3");
  EXPECT_NE(text->find("\r\n12,-25536\r\n"), std::string::npos);
  // "35,3500\r\n" (9 characters) plus "36,0\r\n" (6) make the last 15 characters.
  EXPECT_EQ(text->substr(text->size() - 15), "35,3500\r\n36,0\r\n");
  EXPECT_EQ(*text, SampleText());

  // -32769 and 65536 lie one step past each end of the range, and each must be refused.
  for (int32_t bad : {kMinValue - 1, kMaxValue + 1}) {
    Words words = SampleWords();
    words[20] = bad;
    EXPECT_FALSE(FormatBackup(words)) << bad;
  }
}

// Each case edits the golden text at one place; the reader must refuse the
// whole file and name the line, or accept it whole.
TEST(BackupFileText, ParseTable) {
  const std::string golden = SampleText();
  // The golden text with the lines of the given indexes replaced.
  auto withLines = [](std::initializer_list<std::pair<int, std::string>> edits) {
    std::string text;
    for (int i = 0; i < kRecordCount; ++i) {
      std::string line = std::to_string(i) + "," + std::to_string(SampleWords()[static_cast<size_t>(i)]);
      for (const auto& [index, replacement] : edits) {
        if (index == i) line = replacement;
      }
      text += line + "\r\n";
    }
    return text;
  };
  auto replaceLine = [&](int index, const std::string& line) { return withLines({{index, line}}); };
  struct Case {
    const char* what;
    std::string text;
    ReadStatus status;
    int line;
  };
  // Strips every CR from the golden text, leaving LF-only line ends.
  std::string lfOnly;
  for (char c : golden) {
    if (c != '\r') lfOnly += c;
  }
  const std::string swapped = withLines({{5, "6,600"}, {6, "5,500"}});
  const Case cases[] = {
      {"golden", golden, ReadStatus::kOk, 0},
      {"LF line ends", lfOnly, ReadStatus::kOk, 0},
      {"last line without its end", golden.substr(0, golden.size() - 2), ReadStatus::kOk, 0},
      {"empty lines after the last record", golden + "\r\n\r\n", ReadStatus::kOk, 0},
      {"blanks around the fields", replaceLine(3, " 3 , 300 "), ReadStatus::kOk, 0},
      {"values at the range ends", replaceLine(4, "4,-32768"), ReadStatus::kOk, 0},
      {"unsigned top value", replaceLine(4, "4,65535"), ReadStatus::kOk, 0},
      {"empty text", "", ReadStatus::kMalformed, 1},
      {"36 records", golden.substr(0, golden.find("36,0")), ReadStatus::kMalformed, 37},
      {"a 38th record", golden + "37,5\r\n", ReadStatus::kMalformed, 38},
      {"records out of order", swapped, ReadStatus::kMalformed, 6},
      {"index not its line", replaceLine(7, "8,700"), ReadStatus::kMalformed, 8},
      {"value above 65535", replaceLine(9, "9,65536"), ReadStatus::kMalformed, 10},
      {"value below -32768", replaceLine(9, "9,-32769"), ReadStatus::kMalformed, 10},
      {"huge value", replaceLine(9, "9,99999999999999999999"), ReadStatus::kMalformed, 10},
      {"no comma", replaceLine(10, "10 1000"), ReadStatus::kMalformed, 11},
      {"empty value", replaceLine(10, "10,"), ReadStatus::kMalformed, 11},
      {"trailing text", replaceLine(11, "11,1100x"), ReadStatus::kMalformed, 12},
      {"third field", replaceLine(11, "11,1100,5"), ReadStatus::kMalformed, 12},
      {"plus sign", replaceLine(11, "11,+1100"), ReadStatus::kMalformed, 12},
      {"decimal point", replaceLine(11, "11,1100.5"), ReadStatus::kMalformed, 12},
      {"empty line inside", replaceLine(20, "\r\n20,2000"), ReadStatus::kMalformed, 21},
  };
  // Checks the parsed values themselves, beyond the status and line number that the table
  // compares.
  EXPECT_EQ(ParseBackup(golden).words, SampleWords());
  for (const Case& c : cases) {
    const ReadResult result = ParseBackup(c.text);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.line, c.line) << c.what;
    // A refused text must leave all 37 words at zero, even when earlier lines parsed.
    if (c.status != ReadStatus::kOk) {
      EXPECT_EQ(result.words, Words {}) << c.what << ": nothing taken";
    }
  }
}

// Each test gets its own state root; Folder() lies under it and is not made in advance, so the
// first write must create it.
class BackupFolderTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return root_.Path() / "backups"; }
  os::testing::ScopedStateRoot root_;
};

// weakly_canonical lets the folder be compared even if it does not exist, and rfind(root, 0) == 0
// tests that the root is a prefix of its path.
TEST_F(BackupFolderTest, LivesUnderThePerUserState) {
  const fs::path folder = BackupFolder();
  const std::string root = fs::weakly_canonical(root_.Path()).string();
  EXPECT_EQ(fs::weakly_canonical(folder).string().rfind(root, 0), 0u) << folder;
  EXPECT_EQ(folder.filename(), "Calibration");
}

// A single entry left in the folder shows that the temporary file was renamed over the target.
TEST_F(BackupFolderTest, WrittenFileReadsBackWhole) {
  ASSERT_EQ(WriteBackup(Folder(), "GPIB0::1::INSTR", 5, Extension::kVoltage, SampleWords()), WriteStatus::kOk);
  EXPECT_EQ(ReadText(Folder() / "GPIB0__1__INSTR_n05.CAL"), SampleText());
  const ReadResult read = ReadBackup(Folder(), "GPIB0::1::INSTR", 5);
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.words, SampleWords());
  EXPECT_EQ(read.file, Folder() / "GPIB0__1__INSTR_n05.CAL");
  // Only the backup is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

// ".CAL" and ".cal" (and any other letter case of the name) are one file.
TEST_F(BackupFolderTest, LetterCaseNamesOneFile) {
  // The second write uses lower-case letters and ".cal" and lands in the existing ".CAL" file, so
  // no lower-case file appears.
  ASSERT_EQ(WriteBackup(Folder(), "GPIB0::1::INSTR", 5, Extension::kVoltage, SampleWords()), WriteStatus::kOk);
  Words changed = SampleWords();
  changed[13] = 4321;
  ASSERT_EQ(WriteBackup(Folder(), "gpib0::1::instr", 5, Extension::kOther, changed), WriteStatus::kOk);
  EXPECT_FALSE(fs::exists(Folder() / "gpib0__1__instr_n05.cal"));
  EXPECT_EQ(ReadBackup(Folder(), "GPIB0::1::INSTR", 5).words, changed);
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

// Twins made by someone else: the reader takes the newer, the next write leaves one.
TEST_F(BackupFolderTest, TwinsAreFoldedIntoOne) {
  // The 20 ms sleep gives the two twins different write times, making the ".CAL" file the newer
  // one.
  Words older = SampleWords();
  older[20] = 1;
  WriteText(Folder() / "ASRL1__INSTR_n12.cal", *FormatBackup(older));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteText(Folder() / "ASRL1__INSTR_n12.CAL", SampleText());
  EXPECT_EQ(ReadBackup(Folder(), "ASRL1::INSTR", 12).words, SampleWords());

  // The write goes into the newer ".CAL" twin and removes the ".cal" one, leaving one file with
  // the older words.
  ASSERT_EQ(WriteBackup(Folder(), "ASRL1::INSTR", 12, Extension::kOther, older), WriteStatus::kOk);
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadBackup(Folder(), "ASRL1::INSTR", 12).words, older);
}

// With no folder yet, the directory listing fails and the reader reports kNotFound.
TEST_F(BackupFolderTest, ReadFailures) {
  EXPECT_EQ(ReadBackup(Folder(), "GPIB0::1::INSTR", 5).status, ReadStatus::kNotFound) << "no folder";
  WriteText(Folder() / "GPIB0__1__INSTR_n05.cal", SampleText());
  EXPECT_EQ(ReadBackup(Folder(), "GPIB0::1::INSTR", 6).status, ReadStatus::kNotFound) << "another node";
  // Node 0 has no file name at all, so the reader reports kNotFound before it looks at the folder.
  EXPECT_EQ(ReadBackup(Folder(), "GPIB0::1::INSTR", 0).status, ReadStatus::kNotFound) << "no such node";

  // 100 KiB exceeds the 64 KiB read limit, so the file exists but is reported kUnreadable.
  WriteText(Folder() / "GPIB0__1__INSTR_n07.cal", std::string(100 * 1024, '0'));
  EXPECT_EQ(ReadBackup(Folder(), "GPIB0::1::INSTR", 7).status, ReadStatus::kUnreadable) << "far too large";

  // The first 100 characters end partway through the records, so the parse faults and takes no
  // words.
  WriteText(Folder() / "GPIB0__1__INSTR_n08.cal", SampleText().substr(0, 100));
  const ReadResult cut = ReadBackup(Folder(), "GPIB0::1::INSTR", 8);
  EXPECT_EQ(cut.status, ReadStatus::kMalformed);
  EXPECT_EQ(cut.words, Words {});

  // A directory bearing the backup's name is skipped by the lookup, so the result is kNotFound
  // rather than kUnreadable.
  fs::create_directories(Folder() / "GPIB0__1__INSTR_n09.cal");
  EXPECT_EQ(ReadBackup(Folder(), "GPIB0::1::INSTR", 9).status, ReadStatus::kNotFound) << "a folder is no file";
}

// A refused or failed write leaves the previous backup as it was.
TEST_F(BackupFolderTest, FailedWriteKeepsThePreviousFile) {
  // The first write uses ".cal"; the refused writes below would have named ".CAL", and the check
  // shows the ".cal" file is unchanged.
  ASSERT_EQ(WriteBackup(Folder(), "GPIB0::1::INSTR", 5, Extension::kOther, SampleWords()), WriteStatus::kOk);
  Words bad = SampleWords();
  bad[30] = 70000;
  EXPECT_EQ(WriteBackup(Folder(), "GPIB0::1::INSTR", 5, Extension::kVoltage, bad), WriteStatus::kValueOutOfRange);
  EXPECT_EQ(WriteBackup(Folder(), "GPIB0::1::INSTR", 40, Extension::kVoltage, SampleWords()), WriteStatus::kBadNode);
  EXPECT_EQ(ReadText(Folder() / "GPIB0__1__INSTR_n05.cal"), SampleText());

  // A regular file stands where the folder should be, so no folder can be made there and the write
  // reports kWriteFailed.
  WriteText(root_.Path() / "not-a-folder", "x");
  EXPECT_EQ(WriteBackup(root_.Path() / "not-a-folder", "GPIB0::1::INSTR", 5, Extension::kOther, SampleWords()),
            WriteStatus::kWriteFailed);
}

}  // namespace
}  // namespace calbackup
