// The recovery program through the real Rmc7300 control and ZelBase (created
// by ProgID through the COM runtime) against the in-process simulated
// controller with its default board layout: node 1 and 2 hold type-1 boards,
// node 3 a type-2 board, node 4 nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calbackup/backup_file.h"
#include "app_services/testing/com_environment.h"
#include "com/activation.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "os/state_root.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"
#include "os/timers.h"
#include "rmc7300/rmc7300_tlb.h"
#include "sim/in_process.h"

namespace recover {
namespace {

namespace fs = std::filesystem;
using testing::BackupText;
using testing::FakeBoxes;
using testing::FakeDevName;
using testing::FakeUi;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new apps::testing::ComEnvironment);

const std::string kFinished = "message Finished!! | RMC7300 EEPROM Recover";

class SimRecoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable();
    folder = calbackup::BackupFolder();  // the program's own, below the test's state root
    fs::remove_all(folder);
    devName.name = sim::InProcess::kGpibResource;
  }
  void TearDown() override {
    model.reset();
    sim::InProcess::Disable();
    os::SetThreadClock(nullptr);
  }
  // Loads the window; its error boxes are left in `boxes`.
  void LoadShowingErrors() {
    FrmMainModel::Services s;
    s.createCatalogue = CreateZelBaseCatalogue;
    s.createControl = CreateRmc7300Control;
    s.boxes = &boxes;
    s.devName = &devName;
    s.ui = &ui;
    s.backupFolder = folder;
    model = std::make_unique<FrmMainModel>(std::move(s));
    model->Load();
  }
  void Load() {
    LoadShowingErrors();
    ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  }
  static sim::Controller& Sim() { return sim::InProcess::Controller(); }
  // The board's words as the control reads them (sign-extended), word 0 first.
  static calbackup::Words SimWords(int node) {
    calbackup::Words words {};
    for (int i = 0; i < calbackup::kRecordCount; ++i)
      words[static_cast<size_t>(i)] = static_cast<int16_t>(Sim().Eeprom(node, i));
    return words;
  }
  static long EepromWrites() {
    const auto messages = Sim().Messages();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& m) { return m.starts_with("[EEPW"); });
  }
  void Corrupt(int node) {
    for (int i = 1; i < calbackup::kRecordCount; ++i) Sim().SetEeprom(node, i, static_cast<uint16_t>(0xBEEF ^ i));
  }

  fs::path folder;
  FakeBoxes boxes;
  FakeDevName devName;
  FakeUi ui;
  std::unique_ptr<FrmMainModel> model;
};

// The calibration program's backup copy: every word read back through the
// control's module, then the backup writer (".CAL" after a voltage calibration).
void WriteBackupAsCalibrationDoes(const std::string& devName, int node, const fs::path& folder) {
  com::ComPtr<rmc7300::IRmc7300> control;
  ASSERT_EQ(com::CreateInstance(rmc7300::kProgIdRmc7300, control), S_OK);
  ASSERT_EQ(control->Connect(devName), S_OK);
  com::ComPtr<IDispatch> moduleDispatch;
  ASSERT_EQ(control->get_Modules(com::Variant(node), moduleDispatch.Put()), S_OK);
  com::ComPtr<rmc7300::IModule> module;
  ASSERT_EQ(moduleDispatch->QueryInterface(com::IidOf<rmc7300::IModule>(), module.PutVoid()), S_OK);
  calbackup::Words words {};
  for (int i = 0; i < calbackup::kRecordCount; ++i)
    ASSERT_EQ(module->get_EepData(static_cast<int16_t>(i), &words[static_cast<size_t>(i)]), S_OK);
  ASSERT_EQ(calbackup::WriteBackup(folder, devName, node, calbackup::Extension::kVoltage, words),
            calbackup::WriteStatus::kOk);
  control->Disconnect();
}

class SimRecoverPerResource : public SimRecoverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SimRecoverPerResource, RoundTripWithTheCalibrationBackupRestoresEveryWord) {
  devName.name = GetParam();
  // A board with words above 32767 (read back negative) among its own.
  Sim().SetEeprom(1, 20, 0x9000);
  Sim().SetEeprom(1, 36, 0xFFFF);
  const calbackup::Words before = SimWords(1);
  ASSERT_NO_FATAL_FAILURE(WriteBackupAsCalibrationDoes(devName.name, 1, folder));
  Corrupt(1);
  ASSERT_NE(SimWords(1), before);

  Load();
  model->SelectNode(0);
  ASSERT_TRUE(model->State().recoverEnabled);
  EXPECT_EQ(model->State().optionTypeName, "Analog Type 1");
  Sim().ClearLog();
  model->Recover();
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(ui.events.back(), kFinished);
  EXPECT_EQ(SimWords(1), before);
  EXPECT_EQ(EepromWrites(), 36);
  const auto messages = Sim().Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "[EEPW 0,2,\"0001\""), 0);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, SimRecoverPerResource,
                         ::testing::Values("SIM0::GPIB::INSTR", "SIM0::ASRL::INSTR", "SIM0::USB::INSTR"),
                         [](const auto& param_info) { return std::string(param_info.index == 0 ? "Gpib" : param_info.index == 1 ? "Serial" : "Usb"); });

// A state folder refused because others can write it: the box that tells of
// the missing catalogue (4801) or of a class that cannot be created (429,
// the registry lying below a refused root) keeps its number and text and says
// which folder was refused and why.
class SimRefusedStateTest : public SimRecoverTest {
 protected:
  // Refuses the data folder that holds the catalogue, or a whole root, and
  // loads the window: true when its boxes are the expected ones.
  bool BoxesTellTheRefusal(bool wholeRoot) {
    std::optional<os::testing::ScopedStateRoot> otherRoot;
    fs::path refused = os::StateRoot() / "ProgramData";
    if (wholeRoot) refused = otherRoot.emplace(/*copyBuildRegistry=*/true).Path();
    ::chmod(refused.c_str(), 0777);
    LoadShowingErrors();
    ::chmod(refused.c_str(), 0700);
    const std::string reason =
        "State refused: " + refused.string() + " can be written by other users; nothing is read or written there.";
    std::vector<std::pair<int32_t, std::string>> expected;
    if (wholeRoot) {
      expected = {{429, "ActiveX component can't create object (Rmc7300.Rmc7300, 0x800401F3): " + reason},
                  {429, "ActiveX component can't create object (ZelBase.ZelBase, 0x800401F3): " + reason}};
    } else {
      expected = {{4801, "Database file ZELDRV.LOG not found, or invalid contents.\n" + reason}};
    }
    for (const auto& [code, text] : boxes.errors) std::fprintf(stderr, "box %d: %s\n", code, text.c_str());
    return boxes.errors == expected;
  }
};

// Each case runs in a fresh process, since the catalogue loads once per process.
TEST_F(SimRefusedStateTest, ErrorBoxNamesTheRefusedFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(BoxesTellTheRefusal(false) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "data folder";
  EXPECT_EXIT(std::_Exit(BoxesTellTheRefusal(true) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "root";
}

TEST_F(SimRecoverTest, GoodFileWritesThirtySixWordsThatReadBackEqual) {
  calbackup::Words words = testing::SampleWords();
  os::testing::WriteText(folder / "SIM0__GPIB__INSTR_n02.cal", BackupText(words));
  const calbackup::Words otherBoard = SimWords(1);
  Load();
  model->SelectNode(1);
  Sim().ClearLog();
  model->Recover();
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(SimWords(1), otherBoard);  // only the selected node's board is written
  EXPECT_EQ(ui.events.back(), kFinished);
  EXPECT_EQ(EepromWrites(), 36);
  const calbackup::Words after = SimWords(2);
  EXPECT_EQ(after[0], 1);
  for (int i = 1; i < calbackup::kRecordCount; ++i) EXPECT_EQ(after[static_cast<size_t>(i)], words[static_cast<size_t>(i)]) << i;
}

TEST_F(SimRecoverTest, RestoresThatWriteNothing) {
  struct Case {
    const char* name;
    int nodeIndex;
    std::optional<std::string> text;  // the node's backup file; none: no file
    int32_t expected;
  };
  std::string typeTwoFile = BackupText(testing::SampleWords());
  typeTwoFile.replace(0, 3, "0,2");
  std::string outOfOrder = BackupText(testing::SampleWords());
  std::swap(outOfOrder[outOfOrder.find("\n7,") + 1], outOfOrder[outOfOrder.find("\n8,") + 1]);
  const Case cases[] = {
      {"file of a type-2 board", 0, typeTwoFile, 3120},
      {"live board of type 2", 2, BackupText(testing::SampleWords()), 3120},
      {"no file", 0, std::nullopt, 3121},
      {"short file", 0, BackupText(testing::SampleWords()).substr(0, 100), 3121},
      {"lines out of order", 0, outOfOrder, 3121},
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    const std::string node = model->NodeItems()[static_cast<size_t>(c.nodeIndex)];
    if (c.text)
      os::testing::WriteText(folder / ("SIM0__GPIB__INSTR_n0" + std::to_string(c.nodeIndex + 1) + ".cal"), *c.text);
    boxes.errors.clear();
    model->SelectNode(c.nodeIndex);
    ASSERT_TRUE(model->State().recoverEnabled) << node;
    const calbackup::Words before = SimWords(c.nodeIndex + 1);
    Sim().ClearLog();
    model->Recover();
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0].first, c.expected);
    EXPECT_EQ(EepromWrites(), 0);
    EXPECT_EQ(SimWords(c.nodeIndex + 1), before);
  }
}

TEST_F(SimRecoverTest, NodeWithoutABoardShows3107) {
  Load();
  model->SelectNode(3);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 3107);
  EXPECT_FALSE(model->State().recoverEnabled);
}

TEST_F(SimRecoverTest, LostLinkDuringTheRestoreIsNoSuccess) {
  os::testing::WriteText(folder / "SIM0__GPIB__INSTR_n01.cal", BackupText(testing::SampleWords()));
  Load();
  model->SelectNode(0);
  Sim().InjectFault(sim::Fault::DropLink("[EEPW 20"));
  model->Recover();
  Sim().RestoreLink();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 3121);
  EXPECT_NE(ui.events.back(), kFinished);
}

// On a serial line the writes after a lost link vanish without an error:
// only the words read back tell that the board does not hold the backup.
TEST_F(SimRecoverTest, DeadSerialLinkDuringTheRestoreIsNoSuccess) {
  devName.name = sim::InProcess::kSerialResource;
  os::testing::WriteText(folder / "SIM0__ASRL__INSTR_n01.cal", BackupText(testing::SampleWords()));
  Load();
  model->SelectNode(0);
  ASSERT_TRUE(model->State().recoverEnabled);
  Sim().InjectFault(sim::Fault::DropLink("[EEPW 20"));
  const auto start = std::chrono::steady_clock::now();
  model->Recover();
  const auto took = std::chrono::steady_clock::now() - start;
  Sim().RestoreLink();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 3121);
  EXPECT_NE(ui.events.back(), kFinished);
  EXPECT_LT(took, std::chrono::seconds(15)) << "one read-back time-out, not one per word";
}

TEST_F(SimRecoverTest, ControlPollsTheStatusByteEverySecond) {
  os::FakeClock clock;
  os::SetThreadClock(&clock);
  Load();
  model->SelectNode(0);
  Sim().ClearLog();
  auto polls = [] {
    const auto log = Sim().Log();
    return std::count_if(log.begin(), log.end(),
                         [](const sim::LogEntry& e) { return e.kind == sim::LogEntry::Kind::SerialPoll; });
  };
  clock.Advance(std::chrono::milliseconds(999));
  os::PumpTimers();
  EXPECT_EQ(polls(), 0);
  clock.Advance(std::chrono::milliseconds(1));
  os::PumpTimers();
  EXPECT_EQ(polls(), 1);
}

}  // namespace
}  // namespace recover
