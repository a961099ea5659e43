// The main window's commands and states without a screen.
#include <gtest/gtest.h>

#include "fakes.h"
#include "frm_main_model.h"

namespace nodechecker {
namespace {

using testing::FakeBoxes;
using testing::FakeCatalogue;
using testing::FakeControl;
using testing::FakeDevName;
using testing::FakePump;
using testing::FakeTimeout;

// Every service points at a fixture member, so a test can set failures, dialog choices or pump
// actions before or after Load and then inspect what the model did.
class FrmMainModelTest : public ::testing::Test {
 protected:
  FrmMainModel::Services MakeServices() {
    FrmMainModel::Services s;
    // While catalogueError is set, the factory throws instead of building a catalogue, which
    // drives the Load failure path.
    s.createCatalogue = [this]() -> std::unique_ptr<Catalogue> {
      if (catalogueError) throw *catalogueError;
      return std::make_unique<FakeCatalogue>();
    };
    // Each call builds a new FakeControl over the same Shared state, so the log, connection flag
    // and simulated time carry across searches.
    s.createControl = [this] { return std::make_unique<FakeControl>(line); };
    s.timeout = &timeout;
    s.boxes = &boxes;
    s.devName = &devName;
    s.pump = &pump;
    // The fake writes the chosen name into devName even when it returns false. The deviceText
    // check can therefore tell OK from Cancel only by how the model treats the return value.
    s.showOptionsDialog = [this] {
      devName.name = optionsChoice;
      return optionsOk;
    };
    s.setClipboard = [this](const std::string& text) { clipboard = text; };
    // An empty optional (no scan yet) formats as "00:00:00" and any time point as "scan date", so
    // the clipboard shows which case the report used.
    s.formatDate = [](std::optional<FrmMainModel::Clock::time_point> when) {
      return when ? std::string("scan date") : std::string("00:00:00");
    };
    s.programFolder = "/opt/rmc/bin";
    return s;
  }
  void Load() {
    model = std::make_unique<FrmMainModel>(MakeServices());
    ASSERT_TRUE(model->Load(9510));
  }

  FakeControl::Shared line;
  FakeTimeout timeout{line};
  FakeBoxes boxes;
  FakeDevName devName;
  FakePump pump;
  std::optional<AppError> catalogueError;
  std::string optionsChoice = "ASRL/dev/ttyUSB0::INSTR";
  bool optionsOk = true;
  std::string clipboard;
  std::unique_ptr<FrmMainModel> model;
};

TEST_F(FrmMainModelTest, LoadSetsTextsCommandsAndDevName) {
  Load();
  const WindowState& s = model->State();
  EXPECT_EQ(s.caption, "RMC7300 Node Address Checker");
  EXPECT_EQ(s.statusText, "Please start Node Search");
  EXPECT_EQ(s.statusToolTip, "Status Message");
  EXPECT_EQ(s.deviceText, "SIM0::GPIB::INSTR");
  EXPECT_EQ(s.deviceToolTip, "Device Name");
  EXPECT_EQ(s.infoToolTip, "Information Window");
  EXPECT_EQ(s.infoText, "");
  EXPECT_TRUE(s.viewAllChecked);
  CommandState idle;
  // A freshly loaded window must equal a default CommandState: search, options and about are
  // enabled, while copy and stop are disabled.
  EXPECT_EQ(s.commands, idle);
  EXPECT_FALSE(s.commands.mnuCopy);
  // 73 rows: one header row plus 36 nodes of two channels each.
  EXPECT_EQ(model->Grid()->Content().Rows(), 73);
  EXPECT_EQ(line.special, 3169);
}

TEST_F(FrmMainModelTest, LoadFailureShowsTheErrorAndEndsTheProgram) {
  catalogueError = AppError(4801, "Database file ZELDRV.LOG not found, or invalid contents.");
  model = std::make_unique<FrmMainModel>(MakeServices());
  EXPECT_FALSE(model->Load(9510));
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 4801);
  EXPECT_EQ(model->Grid(), nullptr);
}

TEST_F(FrmMainModelTest, SearchConnectsScansAndDisconnects) {
  Load();
  line.boards[1] = {"21", {{1, 33}}};
  CommandState during;
  // Runs at every DoEvents of the scan: it checks at each call that the search is still marked in
  // progress, and it records the commands on the third call.
  pump.action = [&](int call) {
    if (call == 3) during = model->State().commands;
    EXPECT_TRUE(model->SearchInProgress());
  };
  model->StartSearch();
  EXPECT_EQ(line.log[0], "Connect SIM0::GPIB::INSTR");
  EXPECT_EQ(line.log[1], "Initialize");
  // Fields in declaration order: during a scan, only mnuStop and tbStop are enabled.
  EXPECT_EQ(during, (CommandState{false, false, true, false, false, false, false, true}));
  EXPECT_FALSE(model->SearchInProgress());
  EXPECT_FALSE(line.connected);
  const WindowState& s = model->State();
  EXPECT_EQ(s.statusText, "END");
  EXPECT_TRUE(s.commands.mnuCopy && s.commands.tbCopy && s.commands.mnuNodeSearch && !s.commands.mnuStop);
  EXPECT_FALSE(s.hourglass);
  // One ShowState means the state is drawn without running the event loop before the connection
  // starts.
  EXPECT_EQ(pump.shows, 1);  // the hourglass is shown before Connect
  EXPECT_TRUE(s.infoText.ends_with("HashCode=F"));
}

TEST_F(FrmMainModelTest, ConnectFailureNamesTheResourceAndKeepsThePreviousScan) {
  Load();
  // Board 1 answers "01" with EEPROM words 1→3 and 2→4. Track id 3 is named "JOX18-3" in
  // FakeCatalogue, as checked further down.
  line.boards[1] = {"01", {{1, 3}, {2, 4}}};
  model->StartSearch();
  const std::string previousInfo = model->State().infoText;
  // The second search fails at Connect. Everything after this checks that the first scan's grid,
  // information text, date and copy command survive.
  line.connectError = AppError(1220, "Unable to open instrument in device GPIB0::9::INSTR.");
  devName.name = "GPIB0::9::INSTR";
  model->StartSearch();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1220);
  const WindowState& s = model->State();
  EXPECT_EQ(s.statusText, "Can't connect a device \"GPIB0::9::INSTR\"");
  EXPECT_EQ(s.infoText, previousInfo);
  EXPECT_EQ(model->Grid()->GetNode(0).ChModelName(0), "JOX18-3");
  EXPECT_TRUE(s.commands.mnuCopy);
  EXPECT_FALSE(s.hourglass);
  EXPECT_FALSE(model->SearchInProgress());
  // A report made now carries the previous scan.
  model->Copy();
  // The report still carries the first scan's date, not the zero date.
  EXPECT_NE(clipboard.find("Date\tscan date\r\n"), std::string::npos);
  EXPECT_TRUE(clipboard.ends_with(previousInfo));
}

TEST_F(FrmMainModelTest, CloseIsRefusedDuringASearch) {
  Load();
  bool allowed = true;
  pump.action = [&](int call) {
    // Closing is tried mid-scan, on the fourth DoEvents. It must be refused with the 1001 box, and
    // once the scan ends the same call must be allowed.
    if (call == 4) allowed = model->QueryClose();
  };
  model->StartSearch();
  EXPECT_FALSE(allowed);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], (std::pair<int32_t, std::string>{1001, "Can't exit while search is in progress"}));
  EXPECT_TRUE(model->QueryClose());
}

TEST_F(FrmMainModelTest, StopDuringASearchCancelsIt) {
  Load();
  pump.action = [&](int call) {
    // Stopping on the fifth DoEvents must end with the cancelled status instead of the finished
    // one.
    if (call == 5) model->Stop();
  };
  model->StartSearch();
  EXPECT_EQ(model->State().statusText, "Cancelled");
}

TEST_F(FrmMainModelTest, CopyBeforeAnyScanCarriesTheZeroDate) {
  Load();
  model->Copy();
  EXPECT_NE(clipboard.find("Date\t00:00:00\r\n"), std::string::npos);
  // Copy puts on the clipboard exactly the text that ClipText returns.
  EXPECT_EQ(clipboard, model->ClipText());
}

TEST_F(FrmMainModelTest, ViewAllTogglesTheFineViewAndItsCheckMark) {
  Load();
  // View All starts checked. Each toggle flips the fine view, and the check mark always shows its
  // opposite.
  model->ToggleViewAll();
  EXPECT_TRUE(model->Grid()->NodeFineView());
  EXPECT_FALSE(model->State().viewAllChecked);
  model->ToggleViewAll();
  EXPECT_TRUE(model->State().viewAllChecked);
}

TEST_F(FrmMainModelTest, OptionsUpdatesTheDeviceNameOnlyAfterOk) {
  Load();
  optionsOk = false;
  // On Cancel, the shown device name must stay put even though the fake has already rewritten
  // devName.name.
  model->Options();
  EXPECT_EQ(model->State().deviceText, "SIM0::GPIB::INSTR");
  optionsOk = true;
  model->Options();
  EXPECT_EQ(model->State().deviceText, "ASRL/dev/ttyUSB0::INSTR");
}

TEST_F(FrmMainModelTest, AboutShowsTheBoxWithTheProgramFolder) {
  Load();
  model->About();
  EXPECT_EQ(boxes.aboutFolders, (std::vector<std::string>{"/opt/rmc/bin"}));
}

TEST_F(FrmMainModelTest, UnloadDisconnectsTheController) {
  Load();
  // Unload must disconnect the controller exactly once and release the grid.
  model->Unload();
  EXPECT_EQ(line.disconnects, 1);
  EXPECT_EQ(model->Grid(), nullptr);
}

}  // namespace
}  // namespace nodechecker
