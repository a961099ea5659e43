// The restore and the main window's commands against fakes, with backup files
// in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "calbackup/messages.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace recover {
namespace {

namespace fs = std::filesystem;
using os::testing::WriteText;
using testing::BackupText;
using testing::FakeBoxes;
using testing::FakeControl;
using testing::FakeDevName;
using testing::FakeLine;
using testing::FakeModule;
using testing::FakeUi;
using testing::SampleWords;

constexpr int32_t kOk = 0;
constexpr int32_t kMismatch = calbackup::kMsgBoardTypeMismatch;
constexpr int32_t kNotFound = calbackup::kMsgFileNotFound;

// Joins the given lines, each ending in CRLF as in a backup file; for example, Lines({"0,1"})
// gives "0,1\r\n", a file that holds only word 0.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The sample text with line `line` (0-based) replaced.
std::string WithLine(int line, const std::string& replacement) {
  // Builds kRecordCount records of the form "index,word" from SampleWords and puts `replacement`
  // in place of one record, so each case damages exactly one line of an otherwise good file.
  // WithLine(0, "0,2") changes word 0, the board type, to 2.
  std::string text;
  const auto words = SampleWords();
  for (int i = 0; i < calbackup::kRecordCount; ++i)
    text += (i == line ? replacement : std::to_string(i) + "," + std::to_string(words[static_cast<size_t>(i)])) + "\r\n";
  return text;
}

std::string SwappedLines() {
  std::string text = BackupText(SampleWords());
  const std::string five = "5,1005\r\n", six = "6,1006\r\n";
  text.replace(text.find(five), five.size(), "X");
  text.replace(text.find(six), six.size(), five);
  text.replace(text.find("X"), 1, six);
  return text;
}

// Keeps the first `count` records with their line endings; each pass moves `at` to just past the
// next '\n'. FirstLines(36), for example, keeps words 0 to 35 and so lacks word 36.
std::string FirstLines(int count) {
  std::string text = BackupText(SampleWords());
  size_t at = 0;
  for (int i = 0; i < count; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

// Each test gets its own state root, so the backups folder starts empty, and a FakeLine that logs
// every call and records the words written per node.
class RestoreTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return root_.Path() / "backups"; }
  void Put(const std::string& fileName, const std::string& text) { WriteText(Folder() / fileName, text); }
  // Puts a board of the given module id on node 5 and restores it for device "GPIB0::1::INSTR".
  // The tests show that the file searched for is GPIB0__1__INSTR_n05.cal: "::" becomes "__" and
  // the node is written with two digits.
  RestoreResult Restore(int16_t moduleId = 1) {
    line.boards[5] = {"Analog Type 1", moduleId};
    FakeModule module(line, 5);
    return RestoreWords(module, Folder(), "GPIB0::1::INSTR", 5);
  }
  // Counts the distinct word indexes written to node 5, or returns 0 when node 5 was never
  // written.
  int Writes() const { return line.written.count(5) ? static_cast<int>(line.written.at(5).size()) : 0; }

  os::testing::ScopedStateRoot root_;
  FakeLine line;
};

TEST_F(RestoreTest, GoodFileWritesWordsOneToThirtySixInOrder) {
  Put("GPIB0__1__INSTR_n05.cal", BackupText(SampleWords()));
  ASSERT_EQ(Restore(), kOk);
  const auto words = SampleWords();
  // The board code in word 0 plus the 36 written words make a good file 37 records long, which is
  // why both 36 and 38 records fail below.
  ASSERT_EQ(Writes(), 36);
  for (int i = 1; i <= 36; ++i) EXPECT_EQ(line.written[5][i], words[static_cast<size_t>(i)]) << i;
  EXPECT_FALSE(line.written[5].count(0));  // the board code is never written
  // The log runs in this order: one ModuleId check, writes 1 to 36 at entries 1 to 36, then reads
  // from entry 37. Every write therefore comes before any read-back.
  EXPECT_EQ(line.log.front(), "ModuleId 5");
  EXPECT_EQ(line.log[1], "EepData 5,1=1001");
  EXPECT_EQ(line.log[36], "EepData 5,36=1036");
  EXPECT_EQ(line.log[37], "Read 5,1") << "then every word is read back";
  EXPECT_EQ(line.log.back(), "Read 5,36");
}

// A word is compared in its low 16 bits: 40000 in the file reads back as -25536.
TEST_F(RestoreTest, WordAboveThe16BitSignedRangeReadsBackEqual) {
  // Values are accepted from -32768 to 65535; the cases below reject 65536 and -32769.
  Put("GPIB0__1__INSTR_n05.cal", WithLine(20, "20,40000"));
  EXPECT_EQ(Restore(), kOk);
  EXPECT_EQ(line.written[5][20], 40000);
}

// Every failure of the file, and a board or file of another module type:
// nothing is written.
TEST_F(RestoreTest, FilesAndBoardsThatWriteNothing) {
  // `moduleId` is the module id of the live board on node 5, and `expected` is RestoreWords'
  // return value.
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    int16_t moduleId;
    int32_t expected;
  };
  const Case cases[] = {
      {"file of a type-2 board", WithLine(0, "0,2"), 1, kMismatch},
      {"live board of type 2", BackupText(SampleWords()), 2, kMismatch},
      {"both of type 2", WithLine(0, "0,2"), 2, kMismatch},
      {"no file", std::nullopt, 1, kNotFound},
      {"empty file", "", 1, kNotFound},
      {"word 0 only", Lines({"0,1"}), 1, kNotFound},
      {"36 records", FirstLines(36), 1, kNotFound},
      {"lines 5 and 6 swapped", SwappedLines(), 1, kNotFound},
      {"38 records", BackupText(SampleWords()) + "37,0\r\n", 1, kNotFound},
      {"value not a number", WithLine(20, "20,abc"), 1, kNotFound},
      {"value too large", WithLine(20, "20,65536"), 1, kNotFound},
      {"value too small", WithLine(20, "20,-32769"), 1, kNotFound},
      {"no comma", WithLine(36, "36 1036"), 1, kNotFound},
      // damaged after word 0 on a board of another type: the file's fault is found first
      {"short file of type 2", WithLine(0, "0,2").substr(0, 40), 2, kNotFound},
  };
  // The folder and the fake line are reset for each case, so no file or fault from one case
  // carries into the next. The folder is removed even when the case writes no file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    line = FakeLine{};
    if (c.text) Put("GPIB0__1__INSTR_n05.cal", *c.text);
    EXPECT_EQ(Restore(c.moduleId), c.expected);
    EXPECT_EQ(Writes(), 0);
  }
}

TEST_F(RestoreTest, FileWrittenAfterAVoltageCalibrationIsFound) {
  // An upper-case ".CAL" extension is found just as ".cal" is.
  Put("GPIB0__1__INSTR_n05.CAL", BackupText(SampleWords()));
  EXPECT_EQ(Restore(), kOk);
  EXPECT_EQ(Writes(), 36);
}

TEST_F(RestoreTest, FileOfAnotherNodeOrDeviceIsNotTaken) {
  // Both the node number and the device part of the name must match; a file that matches only one
  // of them is ignored.
  Put("GPIB0__1__INSTR_n15.cal", BackupText(SampleWords()));
  Put("GPIB0__2__INSTR_n05.cal", BackupText(SampleWords()));
  EXPECT_EQ(Restore(), kNotFound);
  EXPECT_EQ(Writes(), 0);
}

// Failures of the device also give kNotFound, not just a missing file.
TEST_F(RestoreTest, DeviceFailuresEndWith3121) {
  Put("GPIB0__1__INSTR_n05.cal", BackupText(SampleWords()));
  // A failing ModuleId check stops the restore before any write.
  line.moduleIdFails = true;
  EXPECT_EQ(Restore(), kNotFound);
  EXPECT_EQ(Writes(), 0);

  line = FakeLine{};
  line.failWriteAt = 20;
  EXPECT_EQ(Restore(), kNotFound);
  EXPECT_EQ(Writes(), 19);  // the words before the failing one stay written

  line = FakeLine{};
  // Every write appears to succeed, so only the read-back comparison can show the failure.
  line.loseWritesFrom = 20;  // a link that takes the writes and delivers none
  EXPECT_EQ(Restore(), kNotFound);

  line = FakeLine{};
  // All 36 writes land before the read of word 36 fails, and the result is still a failure.
  line.failReadAt = 36;
  EXPECT_EQ(Restore(), kNotFound);
  EXPECT_EQ(Writes(), 36);
}

// ---------------------------------------------------------------- the window's commands

class FrmMainModelTest : public ::testing::Test {
 protected:
  // The catalogue and control factories throw the stored AppError when one is set, to simulate a
  // class that can't be created. The options dialog changes the device name only when it returns
  // true.
  FrmMainModel::Services MakeServices() {
    FrmMainModel::Services s;
    s.createCatalogue = [this]() -> std::unique_ptr<Catalogue> {
      if (catalogueError) throw *catalogueError;
      return std::make_unique<Catalogue>();
    };
    s.createControl = [this]() -> std::unique_ptr<Control> {
      if (controlError) throw *controlError;
      return std::make_unique<FakeControl>(line);
    };
    s.boxes = &boxes;
    s.devName = &devName;
    s.ui = &ui;
    s.showOptionsDialog = [this] {
      if (optionsOk) devName.name = optionsChoice;
      return optionsOk;
    };
    s.backupFolder = root_.Path() / "backups";
    s.programFolder = "/opt/rmc/bin";
    return s;
  }
  // The device name is set before Load, which reads it for the window state.
  void SetUp() override { devName.name = "GPIB0::1::INSTR"; }
  void Load() {
    model = std::make_unique<FrmMainModel>(MakeServices());
    model->Load();
  }
  void PutBackup(const std::string& fileName, const std::string& text) {
    WriteText(root_.Path() / "backups" / fileName, text);
  }
  // Pairs a code with its calbackup message text, in the same form that boxes.errors stores.
  std::pair<int32_t, std::string> Message(int32_t code) const {
    return {code, std::string(calbackup::GetErrMsg(code))};
  }

  os::testing::ScopedStateRoot root_;
  FakeLine line;
  FakeBoxes boxes;
  FakeDevName devName;
  FakeUi ui;
  std::optional<AppError> catalogueError;
  std::optional<AppError> controlError;
  // The device name the options dialog "chooses" when optionsOk is true.
  std::string optionsChoice = "ASRL1::INSTR";
  bool optionsOk = true;
  std::unique_ptr<FrmMainModel> model;
};

TEST_F(FrmMainModelTest, LoadShowsDevNameWithNothingSelected) {
  Load();
  EXPECT_TRUE(boxes.errors.empty());
  const WindowState& s = model->State();
  EXPECT_EQ(s.devName, "GPIB0::1::INSTR");
  EXPECT_EQ(s.nodeIndex, -1);
  EXPECT_FALSE(s.recoverEnabled);
  EXPECT_TRUE(s.optionTypeName.empty());
  // Item i is node i+1, padded to two characters; " 1" through " 9" and "10" through "16" make 16
  // items.
  const auto& items = model->NodeItems();
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(items[0], " 1");
  EXPECT_EQ(items[8], " 9");
  EXPECT_EQ(items[9], "10");
  EXPECT_EQ(items[15], "16");
  EXPECT_TRUE(line.log.empty());  // nothing talks to the controller before a node is chosen
}

TEST_F(FrmMainModelTest, CatalogueFailureIsShownAndTheWindowOpens) {
  // A catalogue that can't be created is shown as a 429 box, but Load still completes and the
  // window opens.
  catalogueError = AppError(429, "ActiveX component can't create object (ZelBase.ZelBase)");
  Load();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 429);
  EXPECT_FALSE(model->State().recoverEnabled);
}

TEST_F(FrmMainModelTest, NodeWithABoardShowsItsNameAndEnablesRecover) {
  line.boards[5] = {"Analog Type 1", 1};
  Load();
  // Index 4 is node 5. Selecting it connects, initializes, gets the module and reads its name, all
  // within one busy/default pair of cursor events.
  model->SelectNode(4);
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(model->State().nodeIndex, 4);
  EXPECT_EQ(model->State().optionTypeName, "Analog Type 1");
  EXPECT_TRUE(model->State().recoverEnabled);
  // The control gets the item's text (" 5") and turns it into the node.
  EXPECT_EQ(line.log, (std::vector<std::string>{"Connect GPIB0::1::INSTR", "Initialize", "Modules  5", "ModuleName 5"}));
  EXPECT_EQ(ui.events, (std::vector<std::string>{"busy", "default"}));
}

TEST_F(FrmMainModelTest, EveryNodeSelectionConnectsAgain) {
  line.boards[1] = {"Analog Type 1", 1};
  line.boards[16] = {"Digital D17", 0};
  Load();
  model->SelectNode(0);
  // Each selection connects again rather than reusing the earlier connection, and node 16 is
  // fetched by its item text "16".
  model->SelectNode(15);
  EXPECT_EQ(model->State().optionTypeName, "Digital D17");
  EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "Connect GPIB0::1::INSTR"), 2);
  EXPECT_EQ(line.log.back(), "ModuleName 16");
  EXPECT_EQ(line.log[line.log.size() - 2], "Modules 16");
}

TEST_F(FrmMainModelTest, NodeWithoutABoardShows3107) {
  line.boards[1] = {"Analog Type 1", 1};
  Load();
  model->SelectNode(0);
  model->SelectNode(3);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], Message(3107));
  EXPECT_EQ(boxes.errors[0].second, "No Control Board is installed in this Node Address.");
  EXPECT_FALSE(model->State().recoverEnabled);
  EXPECT_TRUE(model->State().optionTypeName.empty());
  // A node without a board disables Recover, so this call neither adds a box nor touches the
  // controller.
  model->Recover();  // disabled: nothing happens
  EXPECT_EQ(boxes.errors.size(), 1u);
}

TEST_F(FrmMainModelTest, ConnectFailureShowsItsOwnNumberAndText) {
  // The connect error's own number and text reach the box unchanged.
  line.connectError = AppError(1220, "Can't open the device GPIB7::99::INSTR.");
  Load();
  model->SelectNode(0);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], (std::pair<int32_t, std::string>{1220, "Can't open the device GPIB7::99::INSTR."}));
  EXPECT_FALSE(model->State().recoverEnabled);
  EXPECT_EQ(ui.events, (std::vector<std::string>{"busy", "default"}));
}

TEST_F(FrmMainModelTest, WithoutTheControlANodeSelectionReportsObjectNotSet) {
  // Load shows the 429 from the control as the first box; the selection then adds a second box
  // with 91.
  controlError = AppError(429, "ActiveX component can't create object (Rmc7300.Rmc7300)");
  Load();
  model->SelectNode(0);
  ASSERT_EQ(boxes.errors.size(), 2u);
  EXPECT_EQ(boxes.errors[1].first, 91);
  EXPECT_FALSE(model->State().recoverEnabled);
}

TEST_F(FrmMainModelTest, RecoverReadsTheFileOfDevNameAndNodeAndSaysFinished) {
  line.boards[5] = {"Analog Type 1", 1};
  PutBackup("GPIB0__1__INSTR_n05.cal", BackupText(SampleWords()));
  Load();
  model->SelectNode(4);
  // The events from Load and SelectNode are cleared, so only Recover's events remain.
  ui.events.clear();
  model->Recover();
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(line.written[5].size(), 36u);
  // The pointer is back to normal before the box shows.
  EXPECT_EQ(ui.events, (std::vector<std::string>{"busy", "default", "message Finished!! | RMC7300 EEPROM Recover"}));
}

TEST_F(FrmMainModelTest, RecoverFailuresShowTheirMessage) {
  line.boards[5] = {"Analog Type 1", 1};
  line.boards[6] = {"Analog Type 2", 2};
  PutBackup("GPIB0__1__INSTR_n06.cal", BackupText(SampleWords()));
  Load();
  // The missing file gives 3121 and the type-2 board gives 3120; neither writes a word.
  model->SelectNode(4);  // no file for node 5
  model->Recover();
  model->SelectNode(5);  // a type-2 board
  model->Recover();
  ASSERT_EQ(boxes.errors.size(), 2u);
  EXPECT_EQ(boxes.errors[0], Message(3121));
  EXPECT_EQ(boxes.errors[0].second, "File not found.");
  EXPECT_EQ(boxes.errors[1], Message(3120));
  EXPECT_EQ(boxes.errors[1].second, "Control Board type mismach.");
  EXPECT_TRUE(line.written.empty());
  // The cursor is back to default after each failure.
  EXPECT_EQ(ui.events.back(), "default");
}

TEST_F(FrmMainModelTest, OptionsOkShowsTheNewDevNameAndClearsTheNode) {
  line.boards[5] = {"Analog Type 1", 1};
  // A backup of the new device: Recover must not write it into the old one's board.
  PutBackup("ASRL1__INSTR_n05.cal", BackupText(SampleWords()));
  Load();
  model->SelectNode(4);
  ASSERT_TRUE(model->State().recoverEnabled);
  model->Options();
  EXPECT_EQ(model->State().devName, "ASRL1::INSTR");
  EXPECT_EQ(model->State().nodeIndex, -1);
  EXPECT_TRUE(model->State().optionTypeName.empty());
  EXPECT_FALSE(model->State().recoverEnabled);
  model->Recover();
  EXPECT_TRUE(line.written.empty());
  EXPECT_TRUE(ui.events.empty() || ui.events.back() != "message Finished!! | RMC7300 EEPROM Recover");
}

TEST_F(FrmMainModelTest, OptionsCancelKeepsTheNode) {
  line.boards[5] = {"Analog Type 1", 1};
  Load();
  model->SelectNode(4);
  // A cancelled dialog changes neither the device name nor the node.
  optionsOk = false;
  model->Options();
  EXPECT_EQ(model->State().devName, "GPIB0::1::INSTR");
  EXPECT_EQ(model->State().nodeIndex, 4);
  EXPECT_TRUE(model->State().recoverEnabled);
}

TEST_F(FrmMainModelTest, AboutShowsTheProgramFolder) {
  Load();
  // About receives the programFolder given to the services.
  model->About();
  EXPECT_EQ(boxes.aboutFolders, (std::vector<std::string>{"/opt/rmc/bin"}));
}

}  // namespace
}  // namespace recover
