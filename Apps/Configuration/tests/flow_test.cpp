// The wizard's window logic against fakes: navigation, node assignment and
// release with their wait dialogs, the node search, model selection and Finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fakes.h"
#include "frm_main_model.h"

namespace wizard {
namespace {

using namespace wizard::testing;

class FlowTest : public ::testing::Test {
 protected:
  // Table tests call SetUp again inside one test body. The old model is released first, because it
  // holds pointers to these members. Each record is then emptied, so one row's calls never appear
  // in the next row's assertions.
  void SetUp() override {
    // Table cases start afresh.
    model.reset();
    db = {};
    boxes = {};
    dialogs = {};
    pump = {};
    timeouts.clear();
    FrmMainModel::Services s;
    // The factory keeps a raw pointer to the control it hands over, so tests can script the
    // control (stb, eeprom, failures, connectError) and read its log after the model has taken
    // ownership.
    s.createControl = [this] {
      auto control = std::make_unique<FakeControl>();
      ctl = control.get();
      return control;
    };
    // Each database the model creates works on the shared db state. Tests rely on this:
    // FakeDatabase(db).AddDevice(...) and SlotAt() change the same devices and slots that the
    // model reads.
    s.createDatabase = [this] { return std::make_unique<FakeDatabase>(db); };
    s.boxes = &boxes;
    s.devName = &devName;
    s.timeout = &timeout;
    s.pump = &pump;
    s.beeper = &beeper;
    s.dialogs = &dialogs;
    model = std::make_unique<FrmMainModel>(std::move(s));
    // A fatal assertion here stops the test when Load reports a startup failure (it returns false
    // in that case, as StartUpFailureIsShownAndEndsTheProgram shows).
    ASSERT_TRUE(model->Load());
  }

  // Reaches a page only by pressing Next from page 0, so it assumes a freshly set-up model and
  // relies on DeviceName < ModulesType < ModelName in Page's order. The ASSERT_EQ returns only
  // from this helper, not from the calling test.
  void ToPage(Page page) {
    if (page >= Page::ModulesType) model->DeviceNext();
    if (page >= Page::ModelName) model->ModulesNext();
    ASSERT_EQ(model->CurrentPage(), page);
  }
  // Looks up the slot under the device name that SetUp's model starts with. Tests that change
  // devNameText to another name do not reach their slots through this helper.
  FakeSlot& SlotAt(int node) { return db.SlotOf("SIM0::GPIB::INSTR", node); }
  // The service button: the controller reports completion at the next status read.
  void PressButtonInWait() {
    // Replaces the wait hook for the rest of the test, so every later Connect or Disconnect closes
    // its dialog on the first ticks instead of leaving it open.
    dialogs.wait = [this](WaitDialog& d) {
      ctl->stb = 0x10;
      TickUntilClosed(d);
    };
  }
  // Matches whole log entries only, so "Read 4,0" does not match "Read 4,0x" or a prefix of
  // another entry.
  bool Logged(const std::string& entry) const {
    return std::find(ctl->log.begin(), ctl->log.end(), entry) != ctl->log.end();
  }

  FakeDatabase::Shared db;
  FakeControl* ctl = nullptr;
  FakeBoxes boxes;
  FakeDevName devName;
  // Declared before timeout, so the vector exists when timeout is built with it (members are
  // initialised in declaration order). The fake appends one "Timeout N" entry per setting.
  std::vector<std::string> timeouts;
  FakeTimeout timeout{timeouts};
  FakePump pump;
  FakeBeeper beeper;
  FakeDialogs dialogs;
  // Declared last, so it is destroyed first (members are destroyed in reverse order), while the
  // fakes it points at still exist.
  std::unique_ptr<FrmMainModel> model;
};

// After Load the model is on page 0 and shows the name held by the devName fake, with module
// number "1". The database has only been loaded; nothing is added until Next.
TEST_F(FlowTest, StartUpShowsThePageOfTheResourceName) {
  EXPECT_EQ(model->CurrentPage(), Page::DeviceName);
  EXPECT_EQ(model->devNameText, "SIM0::GPIB::INSTR");
  EXPECT_EQ(model->ModuleNumber(), "1");
  EXPECT_EQ(db.log, (std::vector<std::string>{"Load"}));
}

// Builds its own model instead of the fixture's, so that the database factory can throw. Load
// turns the AppError into one error box with the same number, returns false and ends the program.
TEST_F(FlowTest, StartUpFailureIsShownAndEndsTheProgram) {
  FrmMainModel::Services s;
  s.createControl = [] { return std::make_unique<FakeControl>(); };
  s.createDatabase = []() -> std::unique_ptr<Database> {
    throw AppError(4801, "Database file ZELDRV.LOG not found, or invalid contents.");
  };
  s.boxes = &boxes;
  s.devName = &devName;
  s.timeout = &timeout;
  s.pump = &pump;
  s.beeper = &beeper;
  s.dialogs = &dialogs;
  FrmMainModel failing(std::move(s));
  EXPECT_FALSE(failing.Load());
  EXPECT_TRUE(failing.Ended());
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 4801);
}

// The first hook stores a new name in devName but returns false, and the text keeps its old value.
// The second hook changes nothing and returns true, yet the text becomes the stored name. So the
// name is read back from devName only on OK.
TEST_F(FlowTest, OptionsTakesTheNewNameOnlyAfterOk) {
  dialogs.options = [this] {
    devName.name = "ASRL1::INSTR";
    return false;
  };
  model->Options();
  EXPECT_EQ(model->devNameText, "SIM0::GPIB::INSTR");
  dialogs.options = [] { return true; };
  model->Options();
  EXPECT_EQ(model->devNameText, "ASRL1::INSTR");
}

// One row of the navigation table: the start page, the button pressed there, the page expected
// afterwards, and whether the controller must be connected afterwards.
struct Transition {
  Page from;
  const char* button;
  Page to;
  bool connected;
};

// Each row starts from a fresh fixture. Going Back from page 1 to page 0 is the only step that
// leaves the controller disconnected; Back from page 2 keeps the connection.
TEST_F(FlowTest, NavigationTable) {
  const Transition table[] = {
      {Page::DeviceName, "Next", Page::ModulesType, true},
      {Page::ModulesType, "Back", Page::DeviceName, false},
      {Page::ModulesType, "Next", Page::ModelName, true},
      {Page::ModelName, "Back", Page::ModulesType, true},
  };
  for (const Transition& t : table) {
    SetUp();
    ToPage(t.from);
    const std::string b = t.button;
    // Chooses the handler by page and, on page 1, by the button text. Pages 0 and 2 have only one
    // button in the table.
    switch (t.from) {
      case Page::DeviceName: model->DeviceNext(); break;
      case Page::ModulesType: b == "Next" ? model->ModulesNext() : model->ModulesBack(); break;
      case Page::ModelName: model->ModelBack(); break;
    }
    // The page number and button label are streamed to identify the failing row, because every row
    // runs inside one test.
    EXPECT_EQ(model->CurrentPage(), t.to) << static_cast<int>(t.from) << " " << b;
    EXPECT_EQ(ctl->connected, t.connected) << static_cast<int>(t.from) << " " << b;
    EXPECT_TRUE(boxes.errors.empty());
  }
}

// A lower-case name is passed unchanged to Connect, stored in devName and added to the database.
// db.log[1] is checked because db.log[0] is the "Load" from SetUp. Row 16 of the modules grid
// holds the node number in column 0 and "NONE" in column 1 when no board is configured.
TEST_F(FlowTest, NextConnectsInConfigurationModeAndOpensTheDevice) {
  model->devNameText = "sim0::gpib::instr";
  model->DeviceNext();
  EXPECT_EQ(ctl->log, (std::vector<std::string>{"Special 3169", "Connect sim0::gpib::instr"}));
  EXPECT_EQ(devName.name, "sim0::gpib::instr");
  EXPECT_EQ(db.log[1], "Add sim0::gpib::instr");
  EXPECT_EQ(model->Modules().cells[16][0], "16");
  EXPECT_EQ(model->Modules().cells[16][1], "NONE");
}

// The log spans both connections: Back disconnects, and the second Next repeats the same Special
// call before Connect. So each connection enters configuration mode again rather than relying on
// the earlier one.
TEST_F(FlowTest, BackAndNextAgainConnectsAgainInConfigurationMode) {
  ToPage(Page::ModulesType);
  model->ModulesBack();
  model->DeviceNext();
  EXPECT_EQ(ctl->log, (std::vector<std::string>{"Special 3169", "Connect SIM0::GPIB::INSTR", "Disconnect",
                                                "Special 3169", "Connect SIM0::GPIB::INSTR"}));
}

// Connect throws the scripted error. The page stays at 0, one box shows its number, no device is
// added to the database and the hourglass is off again.
TEST_F(FlowTest, ConnectionFailureKeepsPageZeroAndAddsNothing) {
  model->devNameText = "";
  ctl->connectError = AppError(1220, "Unable to open instrument in device .");
  model->DeviceNext();
  EXPECT_EQ(model->CurrentPage(), Page::DeviceName);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1220);
  EXPECT_TRUE(db.devices.empty());
  EXPECT_FALSE(model->Hourglass());
}

// From every page, Cancel ends the program, leaves the controller disconnected and never calls
// Save on the database.
TEST_F(FlowTest, CancelOnEveryPageEndsWithoutSaving) {
  for (Page page : {Page::DeviceName, Page::ModulesType, Page::ModelName}) {
    SetUp();
    ToPage(page);
    model->Cancel();
    EXPECT_TRUE(model->Ended());
    EXPECT_FALSE(ctl->connected);
    EXPECT_EQ(std::count(db.log.begin(), db.log.end(), "Save"), 0);
  }
}

// One case: the controller model string, the node assigned and released, the dialog kind expected
// for both exchanges, and the second argument expected in the "Release node,arg" call.
struct DialogCase {
  const char* controller;
  int node;
  WaitDialog::Kind kind;
  int releaseArgument;
};

// RMC7310 at nodes 3 and 4 gets a plain wait dialog and releases with the node number. Its node 5
// and every case of the other two controllers get the service-button dialog and release with 0. No
// wait hook is set, so the dialogs are only recorded.
TEST_F(FlowTest, WaitDialogAndReleaseArgumentByControllerAndNode) {
  const DialogCase cases[] = {
      {"RMC7310", 3, WaitDialog::Kind::Wait, 3},
      {"RMC7310", 4, WaitDialog::Kind::Wait, 4},
      {"RMC7310", 5, WaitDialog::Kind::ServiceButton, 0},
      {"RMC7330", 3, WaitDialog::Kind::ServiceButton, 0},
      {"RMC7330", 5, WaitDialog::Kind::ServiceButton, 0},
      {"RMC7350", 1, WaitDialog::Kind::ServiceButton, 0},
  };
  for (const DialogCase& c : cases) {
    SetUp();
    ToPage(Page::ModulesType);
    // Set after the connection is made, so the test expects the controller model to be used when a
    // node is assigned and released.
    ctl->model = c.controller;
    model->SelectModulesRow(c.node);
    model->ConnectNode();
    model->DisconnectNode();
    const std::string label = std::string(c.controller) + " node " + std::to_string(c.node);
    ASSERT_EQ(dialogs.waits.size(), 2u) << label;
    EXPECT_EQ(dialogs.waits[0], std::make_pair(c.kind, std::string("Connection"))) << label;
    EXPECT_EQ(dialogs.waits[1], std::make_pair(c.kind, std::string("Disconnection"))) << label;
    EXPECT_TRUE(Logged("Assign " + std::to_string(c.node))) << label;
    EXPECT_TRUE(Logged("Release " + std::to_string(c.node) + "," + std::to_string(c.releaseArgument))) << label;
  }
}

// One assignment outcome. user plays the person at the wait dialog with the dialog and the
// control. The expectations are the type id left in slot 3, the text of its grid row, and the
// number of error boxes.
struct TagCase {
  const char* name;
  std::function<void(FlowTest&)> arrange;
  std::function<void(WaitDialog&, FakeControl&)> user;
  int moduleType;        // the slot afterwards (it held type 2)
  const char* gridText;  // row 3, column 1 afterwards (it showed "NONE")
  int errors;
};

// Slot 3 holds type 2 before each case. A completed assignment replaces it by the board read from
// EEPROM. Word 0 = 1 gives type 1, "Analog Type 1". Word 0 = 16 gives the type from word 1: 17,
// "Digital D17". Cancel, a failed status read and a failed read of word 0 all leave type 2 in the
// slot.
TEST_F(FlowTest, TagOutcomesOfAnAssignment) {
  const TagCase cases[] = {
      {"completed analogue board", nullptr,
       [](WaitDialog& d, FakeControl& c) {
         // eeprom[node] maps a word index to its value; {{0, 1}} puts 1 in word 0 of node 3.
         c.eeprom[3] = {{0, 1}};
         c.stb = 0x50;
         TickUntilClosed(d);
       },
       1, "Analog Type 1", 0},
      {"completed digital board", nullptr,
       [](WaitDialog& d, FakeControl& c) {
         c.eeprom[3] = {{0, 16}, {1, 17}};
         c.stb = 0x10;
         TickUntilClosed(d);
       },
       17, "Digital D17", 0},
      {"cancelled", nullptr,
       [](WaitDialog& d, FakeControl& c) {
         c.eeprom[3] = {{0, 1}};
         // Only one tick with no completion status set, so the dialog stays open until Cancel
         // closes it, and the board is not recorded even though its EEPROM is filled.
         d.Tick();
         d.Cancel();
       },
       2, "NONE", 0},
      {"status read fails", nullptr,
       [](WaitDialog& d, FakeControl& c) {
         c.eeprom[3] = {{0, 1}};
         // failures is keyed by call-log entry, so the status read itself throws. The case expects
         // exactly one box.
         c.failures.emplace("Stb", AppError(1226, "Error polling instrument in device SIM."));
         TickUntilClosed(d);
       },
       2, "NONE", 1},
      {"word 0 unreadable after completion", nullptr,
       [](WaitDialog& d, FakeControl& c) {
         c.stb = 0x10;
         // Completion is reported, but word 0 of node 3 cannot be read. No EEPROM is set, since
         // the read fails first.
         c.failures.emplace("Read 3,0", AppError(1231, "Error reading from instrument in device SIM."));
         TickUntilClosed(d);
       },
       2, "NONE", 1},
  };
  for (const TagCase& c : cases) {
    SetUp();
    ToPage(Page::ModulesType);
    // Configured after Next built the grid, so row 3 still shows "NONE". The failing cases expect
    // that text to stay.
    SlotAt(3).Configure(2, {12, 0});  // what the slot held before
    model->SelectModulesRow(3);
    // Captures c by reference. This holds because ConnectNode runs the hook within the same
    // iteration.
    dialogs.wait = [&](WaitDialog& d) { c.user(d, *ctl); };
    model->ConnectNode();
    const auto type = SlotAt(3).ModuleType();
    EXPECT_EQ(type ? type->id : 0, c.moduleType) << c.name;
    EXPECT_EQ(model->Modules().cells[3][1], c.gridText) << c.name;
    EXPECT_EQ(static_cast<int>(boxes.errors.size()), c.errors) << c.name;
    // After a success the tag must be empty. When a box was shown, the tag is compared with
    // itself, so its value is not checked.
    EXPECT_EQ(model->Tag(), c.errors ? model->Tag() : "") << c.name;
    EXPECT_EQ(model->ModuleNumber(), "3") << c.name;
    EXPECT_FALSE(model->Hourglass()) << c.name;
  }
}

// The status read fails on the first tick. boxes.onShow samples the dialog's timer at the moment
// the box appears. It must already be off, so no second tick polls while the box is up: one status
// read and one beep in all.
TEST_F(FlowTest, TheTimerStopsBeforeTheErrorBoxOfAFailedStatusRead) {
  ToPage(Page::ModulesType);
  ctl->failures.emplace("Stb", AppError(1226, "Error polling instrument in device SIM."));
  bool timerWhileBoxShown = true;
  dialogs.wait = [&](WaitDialog& d) {
    boxes.onShow = [&] { timerWhileBoxShown = d.TimerEnabled(); };
    d.Tick();
    EXPECT_TRUE(d.Closed());
  };
  model->ConnectNode();
  EXPECT_FALSE(timerWhileBoxShown);
  EXPECT_EQ(ctl->stbReads, 1);
  EXPECT_EQ(beeper.beeps, 1);
}

// Builds a service-button dialog directly, with no model. Picture 0 stays visible, and one of
// pictures 1 onwards is visible after each tick: 1, 2, 3, 4 and then 1 again. With no completion
// status set, six ticks give six status reads and leave the tag empty.
TEST_F(FlowTest, ServiceButtonPicturesFollowEachOther) {
  FakeControl control;
  std::string tag;
  WaitDialog d(WaitDialog::Kind::ServiceButton, "Connection", control, boxes, beeper, tag);
  d.Load();
  std::vector<int> shown;
  for (int i = 0; i < 6; ++i) {
    d.Tick();
    for (int p = 1; p < WaitDialog::kPictures; ++p)
      if (d.PictureVisible(p)) shown.push_back(p);
    EXPECT_TRUE(d.PictureVisible(0));
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 1, 2}));
  EXPECT_EQ(control.stbReads, 6);
  EXPECT_TRUE(tag.empty());
}

// The board has gone: word 0 of node 5 is 0. After the release the grid shows "NONE", and slot 5
// is cleared as well. The test name ties the clearing to the grid refresh reading word 0.
TEST_F(FlowTest, ReleaseRefreshesTheGridButLeavesTheSlotToTheRefresh) {
  ToPage(Page::ModulesType);
  SlotAt(5).Configure(1, {3, 4});
  ctl->eeprom[5] = {{0, 0}};  // the board has gone
  model->SelectModulesRow(5);
  PressButtonInWait();
  model->DisconnectNode();
  EXPECT_EQ(model->Modules().cells[5][1], "NONE");
  EXPECT_FALSE(SlotAt(5).ModuleType());
}

// The device is saved before Next, so Next loads its slots and refreshes the grid from them. Only
// configured slots (1, 2, 3) have word 0 read: node 4 has a board but no slot, so it shows "NONE"
// with no read. The failed read of node 2 leaves its slot and shows no box. Node 3, with nothing
// in the fake EEPROM, is cleared.
TEST_F(FlowTest, RefreshReadsOnlyConfiguredSlotsAndKeepsAnUnreadableOne) {
  FakeDatabase(db).AddDevice("SIM0::GPIB::INSTR");
  SlotAt(1).Configure(1, {3, 4});
  SlotAt(2).Configure(2, {12, 0});
  SlotAt(3).Configure(1, {3, 0});
  ctl->eeprom[1] = {{0, 1}};
  ctl->eeprom[4] = {{0, 1}};  // a board, but the slot is empty
  ctl->failures.emplace("Read 2,0", AppError(1231, "Error reading from instrument in device SIM."));
  model->DeviceNext();
  EXPECT_EQ(model->Modules().cells[1][1], "Analog Type 1");
  EXPECT_EQ(model->Modules().cells[4][1], "NONE");
  EXPECT_FALSE(Logged("Read 4,0"));
  EXPECT_TRUE(SlotAt(2).ModuleType()) << "a failed read leaves the slot";
  EXPECT_FALSE(SlotAt(3).ModuleType()) << "no board: cleared";
  EXPECT_TRUE(boxes.errors.empty());
}

// Page 1 with boards at nodes 1, 3, 5, 7 and 9. Analogue boards hold a code in word 0 and channel
// ids in words 1 and 2. Node 3 holds 16 and a type in word 1, and node 9 holds 34 and 548. Slots
// 2, 8 and 12 exist in the database, but node 2 has no board.
class NodeSearchTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    ToPage(Page::ModulesType);
    ctl->eeprom[1] = {{0, 1}, {1, 4}, {2, 3}};
    ctl->eeprom[3] = {{0, 16}, {1, 17}};
    ctl->eeprom[5] = {{0, 5}, {1, 13}, {2, 12}};
    ctl->eeprom[7] = {{0, 1}, {1, 3}, {2, 4}};
    ctl->eeprom[9] = {{0, 34}, {1, 548}};
    SlotAt(2).Configure(1, {3, 3});  // no board there any more
    SlotAt(8).Configure(2, {12, 0});
    SlotAt(12).Configure(2, {12, 0});
  }
};

// The search visits nodes 1 to 16, setting the short time-out once per node and the usual one at
// the end. Channel ids are stored padded to four tracks: node 1 {4, 3} becomes {4, 3, 0, 0}. Node
// 3 takes its type from word 1 with no channel reads. Node 9 gets type 548 on all four tracks, and
// node 2 is cleared.
TEST_F(NodeSearchTest, RecordsEveryBoardAndItsChannels) {
  model->NodeSearchClick();
  EXPECT_EQ(dialogs.searchProgress, 16);
  EXPECT_EQ(SlotAt(1).TrackIds(), (std::vector<int>{4, 3, 0, 0}));
  EXPECT_EQ(SlotAt(3).ModuleType()->id, 17);
  EXPECT_FALSE(Logged("Read 3,2")) << "a digital board's channels are not read";
  EXPECT_EQ(SlotAt(5).ModuleType()->id, 5);
  EXPECT_EQ(SlotAt(5).TrackIds(), (std::vector<int>{13, 12, 0, 0}));
  EXPECT_EQ(SlotAt(9).ModuleType()->id, 548);
  EXPECT_EQ(SlotAt(9).TrackIds(), (std::vector<int>{548, 548, 548, 548}));
  EXPECT_FALSE(SlotAt(2).ModuleType()) << "a node that reports 0 is cleared";
  EXPECT_EQ(model->Modules().cells[2][1], "NONE");
  EXPECT_EQ(model->Modules().cells[9][1], "Lon Quad 548");
  EXPECT_EQ(std::count(timeouts.begin(), timeouts.end(), "Timeout 3000"), 16);
  EXPECT_EQ(timeouts.back(), "Timeout 10000");
}

TEST_F(NodeSearchTest, CancelDuringTheChannelsOfNode7) {
  // Slot 10 is configured so the test can show that nodes after the cancel keep their slots.
  SlotAt(10).Configure(2, {12, 0});
  // The user presses Cancel while the search lets messages run after node 7's first channel.
  pump.action = [this](int) {
    // The int argument is ignored. dialogs.running is the open search dialog; the cancel fires at
    // the first message pass after node 7's first channel read.
    if (dialogs.running && ctl->log.back() == "Read 7,1") dialogs.running->Cancel();
  };
  model->NodeSearchClick();
  // Progress stops at node 7. Its second channel is never read, and the channel already read is
  // not stored, so slot 7 keeps four zero tracks. Node 8 is never read.
  EXPECT_EQ(dialogs.searchProgress, 7);
  EXPECT_TRUE(dialogs.searchClosed);
  EXPECT_FALSE(Logged("Read 7,2"));
  EXPECT_EQ(SlotAt(7).TrackIds(), (std::vector<int>{0, 0, 0, 0})) << "the channel read at the cancel is not stored";
  EXPECT_EQ(SlotAt(10).ModuleType()->id, 2) << "later nodes keep their slots";
  EXPECT_EQ(model->Modules().cells[10][0], "10");
  EXPECT_FALSE(Logged("Read 8,0"));
}

// Cancel reaches the search through the event loop: a click that came while
// an exchange held the thread waits for the next pass of the loop, and a full
// pass also runs the control's status poll, itself an exchange (here in the
// worst order: after serving the click). Once Cancel is pressed, during a
// board read or during a poll, no further exchange starts.
TEST_F(NodeSearchTest, NoExchangeStartsOnceCancelIsPressed) {
  // Runs the scenario twice: the click lands during node 4's board-code read, or during the first
  // simulated poll after that read.
  for (const std::string pressedDuring : {"Read 4,0", "Poll"}) {
    SCOPED_TRACE(pressedDuring);
    SetUp();
    bool waiting = false;
    size_t exchangesAtPress = 0;
    // Notes a click once, the first time the newest log entry is the chosen exchange after "Read
    // 4,0" has happened. exchangesAtPress keeps the log length at that moment.
    const auto noteClick = [&] {
      if (exchangesAtPress == 0 && ctl->log.back() == pressedDuring && Logged("Read 4,0")) {
        waiting = true;
        exchangesAtPress = ctl->log.size();
      }
    };
    // Delivers a pending click as Cancel on the search dialog. A click is served only while the
    // search dialog is still running.
    const auto serveClick = [&] {
      noteClick();
      if (waiting && dialogs.running) dialogs.running->Cancel();
      waiting = false;
    };
    pump.input = serveClick;
    // A full pass serves any pending click, then runs a poll exchange (logged as "Poll"). A click
    // noted during that poll stays pending until the next pass.
    pump.action = [&](int) {
      serveClick();
      ctl->log.push_back("Poll");
      noteClick();  // a click during the poll waits for the next pass
    };
    model->NodeSearchClick();
    // Fails when the chosen exchange never appeared after "Read 4,0", which would leave nothing to
    // check.
    ASSERT_NE(exchangesAtPress, 0u);
    // The log must end at the length it had at the click, so neither a read nor a poll may follow
    // the Cancel.
    EXPECT_EQ(ctl->log.size(), exchangesAtPress) << "after Cancel: " << ctl->log.back();
    EXPECT_TRUE(dialogs.searchClosed);
    EXPECT_EQ(SlotAt(1).TrackIds(), (std::vector<int>{4, 3, 0, 0}));
  }
}

TEST_F(NodeSearchTest, CloseIsRefusedWhileTheSearchRuns) {
  bool closableDuring = true;
  pump.action = [&](int) {
    // Sampled at each message pass while the dialog runs. The && keeps the result false once any
    // sample refused the close. If no pass ran during the search, the value stays true and the
    // test fails.
    if (dialogs.running) closableDuring = closableDuring && dialogs.running->QueryUnload();
  };
  model->NodeSearchClick();
  EXPECT_FALSE(closableDuring);
  EXPECT_TRUE(dialogs.searchClosed);
}

// An empty name still connects on this fake, so Next reaches page 1. The search then stops at node
// 1 with box 91 and one beep, and closes without reading.
TEST_F(FlowTest, NodeSearchWithoutAnOpenDeviceReportsAtTheFirstNodeAndCloses) {
  model->devNameText = "";  // connects, but no device of that name can be opened
  model->DeviceNext();
  ASSERT_EQ(model->CurrentPage(), Page::ModulesType);
  model->NodeSearchClick();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 91);
  EXPECT_EQ(beeper.beeps, 1);
  EXPECT_TRUE(dialogs.searchClosed);
  EXPECT_FALSE(Logged("Read 1,0"));
  // Connect on page 1 reports the missing device once and changes nothing.
  model->ConnectNode();
  // ConnectNode on the same session adds a second box and never sends Assign.
  EXPECT_EQ(boxes.errors.size(), 2u);
  EXPECT_FALSE(Logged("Assign 1"));
}

// The board code is read under the short time-out, and so is the question to
// the line after a read that failed; the type word of a digital board and the
// channel words keep the session's usual time-out.
TEST_F(NodeSearchTest, EachReadHasItsTimeOut) {
  // Making node 7's second channel read fail forces the identity exchange. timeoutAt keeps the
  // time-out current at each call; for a call made twice the last value wins, and a call never
  // made would read 0.
  ctl->failures.emplace("Read 7,2", AppError(1231, "Error reading from instrument in device SIM."));
  std::map<std::string, uint32_t> timeoutAt;
  ctl->onCall = [&](const std::string& call) { timeoutAt[call] = timeout.current; };
  model->NodeSearchClick();
  const std::map<std::string, uint32_t> expected = {
      {"Read 1,0", 3000}, {"Read 1,1", 10000}, {"Read 1,2", 10000},  // an analogue board
      {"Read 3,0", 3000}, {"Read 3,1", 10000},                       // a digital board
      {"Read 7,2", 10000}, {"Identify", 3000},                       // the line asked after a failure
      {"Read 16,0", 3000}};
  for (const auto& [call, ms] : expected) EXPECT_EQ(timeoutAt[call], ms) << call;
  EXPECT_EQ(timeout.current, 10000u) << "the usual time-out at the end";
}

// Node 4's board code fails to read. The timeouts then alternate "Timeout 3000" and "Timeout
// 10000" in pairs, so the usual time-out is restored after the failed read as after every other
// node. Node 4 keeps its configured {3, 4}, and no box is shown because the line still answers.
TEST_F(NodeSearchTest, TimeOutIsPutBackAfterAFailedRead) {
  ctl->failures.emplace("Read 4,0", AppError(1231, "Error reading from instrument in device SIM."));
  SlotAt(4).Configure(1, {3, 4});
  model->NodeSearchClick();
  const auto at = std::find(ctl->log.begin(), ctl->log.end(), "Read 4,0");
  ASSERT_NE(at, ctl->log.end());
  for (size_t i = 0; i + 1 < timeouts.size(); i += 2) {
    EXPECT_EQ(timeouts[i], "Timeout 3000");
    EXPECT_EQ(timeouts[i + 1], "Timeout 10000");
  }
  EXPECT_EQ(SlotAt(4).TrackIds(), (std::vector<int>{3, 4, 0, 0})) << "the unreadable node keeps its slot";
  EXPECT_TRUE(boxes.errors.empty());
}

// After a read that fails, the identity exchange tells whether the line
// itself still answers. When it does not, the walk ends there with its
// failure in the error box and the session gets its usual time-out back;
// when it does, the node that did not answer keeps its row and slot as they
// were (a cleared slot would be written at Finish) and the walk goes on.
TEST_F(NodeSearchTest, AFailedReadEndsTheSearchOnlyWhenTheLineStopsAnswering) {
  // The same error serves for every failing read and for "Identify".
  const AppError timedOut(1231, "Error reading from instrument in device SIM.");
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // reads (and "Identify") that fail
    bool ends;
  };
  const Case cases[] = {
      {"the line dies at node 4's board code", {"Read 4,0", "Identify"}, true},
      {"the line dies at node 7's channel word", {"Read 7,2", "Identify"}, true},
      {"the line dies at node 3's type word", {"Read 3,1", "Identify"}, true},
      {"nodes 4 and 5 do not answer, the line does", {"Read 4,0", "Read 5,0"}, false},
      {"node 7's channel word and node 3's type word go unanswered", {"Read 7,2", "Read 3,1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Slots at the failing nodes get known contents, so the test can check that a failed read
    // leaves them alone.
    SlotAt(4).Configure(1, {3, 4});
    SlotAt(7).Configure(2, {12, 0});
    SlotAt(3).Configure(1, {3, 0});
    // A copy of the grid before the search, for the rows that must not change when the walk ends.
    const auto rowsBefore = model->Modules().cells;
    // A pair of type id (-1 when the slot has no type) and track ids, compared before and after
    // the search.
    const auto slotOf = [this](size_t node) {
      const auto type = SlotAt(static_cast<int>(node)).ModuleType();
      return std::make_pair(type ? type->id : -1, SlotAt(static_cast<int>(node)).TrackIds());
    };
    std::map<size_t, std::pair<int, std::vector<int>>> slotsBefore;
    for (const std::string& call : c.failing)
      if (call.starts_with("Read ")) slotsBefore[static_cast<size_t>(call[5] - '0')] = slotOf(static_cast<size_t>(call[5] - '0'));
    for (const std::string& call : c.failing) ctl->failures.emplace(call, timedOut);
    model->NodeSearchClick();
    EXPECT_TRUE(dialogs.searchClosed);
    EXPECT_EQ(timeouts.back(), "Timeout 10000");
    for (const auto& [node, before] : slotsBefore) {
      EXPECT_EQ(slotOf(node), before) << "node " << node << " keeps its slot";
      // When the line dies, a failed node's row stays as it was before the search. When only the
      // node was silent, the row shows kUnreadText.
      if (c.ends)
        EXPECT_EQ(model->Modules().cells[node], rowsBefore[node]) << "node " << node << " is not shown as read";
      else
        EXPECT_EQ(model->Modules().cells[node][1], kUnreadText) << "node " << node << " is shown as unread";
    }
    if (c.ends) {
      ASSERT_EQ(boxes.errors.size(), 1u);
      EXPECT_EQ(boxes.errors[0].first, 1231);
      EXPECT_FALSE(Logged("Read 8,0")) << "no read after the line died";
      EXPECT_EQ(SlotAt(1).TrackIds(), (std::vector<int>{4, 3, 0, 0})) << "the nodes read before are kept";
    } else {
      // The streamed text is built only when the expectation fails, that is when at least one box
      // exists.
      EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
      EXPECT_EQ(dialogs.searchProgress, 16);
      EXPECT_EQ(SlotAt(9).ModuleType()->id, 548) << "the walk went on";
      EXPECT_EQ(model->Modules().cells[9][1], "Lon Quad 548");
      // Each case that goes on has two failed reads, so two identity exchanges are expected.
      EXPECT_EQ(std::count(ctl->log.begin(), ctl->log.end(), "Identify"), 2) << "one identity exchange per failed read";
    }
  }
}

// A node whose reads go unanswered while the line answers is shown as unread,
// also on a first search (where an empty row would read as "no board"); its
// slot stays as it was, and Finish leaves its board alone until a later
// search reads it.
TEST_F(NodeSearchTest, AnUnansweredNodeIsShownUnreadAndFinishLeavesItAlone) {
  // Slot 7 is saved with {4, 3}. The failure at node 7's second channel stops its new channel ids
  // from replacing these.
  SlotAt(7).Configure(1, {4, 3});  // what the saved device holds for node 7
  const AppError timedOut(1231, "Error reading from instrument in device SIM.");
  ctl->failures.emplace("Read 5,0", timedOut);  // a first search: its slot is empty
  ctl->failures.emplace("Read 7,2", timedOut);
  model->NodeSearchClick();
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(model->Modules().cells[5][1], kUnreadText);
  EXPECT_EQ(model->Modules().cells[7][1], kUnreadText);
  EXPECT_FALSE(SlotAt(5).ModuleType()) << "neither cleared nor replaced";
  EXPECT_EQ(SlotAt(7).TrackIds(), (std::vector<int>{4, 3, 0, 0}));

  // Failures are cleared so that Finish runs with every call answered. The log is cleared so that
  // only Finish's calls are checked.
  ctl->failures.clear();
  model->ModulesNext();
  ctl->log.clear();
  model->Finish();
  EXPECT_TRUE(model->Ended()) << boxes.errors[0].second;
  // Finish neither reads nor writes any word of node 7, whose row is unread, but it still handles
  // node 1, which the search read.
  for (const std::string& call : ctl->log) EXPECT_FALSE(call.starts_with("Read 7,") || call.starts_with("Write 7,")) << call;
  EXPECT_TRUE(Logged("Read 1,1")) << "the boards read are written";

  // Second part from a fresh fixture: node 7 fails at its board code, is shown unread, and is read
  // by a later search with no failures. Only then does Finish touch node 7.
  SetUp();
  SlotAt(7).Configure(1, {4, 3});
  ctl->failures.emplace("Read 7,0", timedOut);
  model->NodeSearchClick();
  ASSERT_EQ(model->Modules().cells[7][1], kUnreadText);
  ctl->failures.clear();
  model->NodeSearchClick();
  EXPECT_EQ(model->Modules().cells[7][1], "Analog Type 1") << "read by a later search";
  model->ModulesNext();
  model->Finish();
  EXPECT_TRUE(Logged("Read 7,1")) << "and written by Finish";
}

// The device is saved, slot 1 is configured and node 1 has a board. After Finish the order must
// be: the board write, then Initialize, then Special 0, with Disconnect as the last call and one
// save.
TEST_F(FlowTest, FinishWritesResetsLeavesConfigurationModeSavesAndDisconnects) {
  FakeDatabase(db).AddDevice("SIM0::GPIB::INSTR");
  SlotAt(1).Configure(1, {4, 0});
  ctl->eeprom[1] = {{0, 1}};
  ToPage(Page::ModelName);
  ctl->log.clear();
  model->Finish();
  EXPECT_TRUE(model->Ended());
  EXPECT_EQ(db.saves, 1);
  // Index of the first matching entry, or the log length when the entry is absent.
  const auto at = [this](const std::string& entry) {
    return std::find(ctl->log.begin(), ctl->log.end(), entry) - ctl->log.begin();
  };
  EXPECT_LT(at("Write 1,20=28672"), at("Initialize"));
  EXPECT_LT(at("Initialize"), at("Special 0"));
  EXPECT_EQ(ctl->log.back(), "Disconnect");
  EXPECT_FALSE(ctl->connected);
}

// The save throws. Finish stays on page 2 with box 4802, and the controller stays connected. Once
// the error is cleared, the second Finish ends the program, and only the successful save is
// counted.
TEST_F(FlowTest, AFailedSaveCanBeRetried) {
  ToPage(Page::ModelName);
  db.saveError = AppError(4802, "Cannot update ZELCFG.LOG file.");
  model->Finish();
  EXPECT_FALSE(model->Ended());
  EXPECT_EQ(model->CurrentPage(), Page::ModelName);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 4802);
  EXPECT_TRUE(ctl->connected) << "still connected: Finish can run again";
  db.saveError.reset();
  model->Finish();
  EXPECT_TRUE(model->Ended());
  EXPECT_EQ(db.saves, 1);
}

// The board refuses a write. Finish stops before Initialize and before saving, shows box 1230 and
// turns the hourglass off.
TEST_F(FlowTest, AWriteRefusedByABoardStopsFinish) {
  FakeDatabase(db).AddDevice("SIM0::GPIB::INSTR");
  SlotAt(1).Configure(1, {4, 0});
  ctl->eeprom[1] = {{0, 1}};
  ToPage(Page::ModelName);
  ctl->failures.emplace("Write 1,3", AppError(1230, "Error writing to instrument in device SIM."));
  model->Finish();
  EXPECT_FALSE(model->Ended());
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1230);
  EXPECT_EQ(db.saves, 0);
  EXPECT_FALSE(Logged("Initialize"));
  EXPECT_FALSE(model->Hourglass());
}

// A Finish whose writes failed: the next one asks the line first. When the
// session reports its connection lost, it connects again as page 0's Next does
// (configuration mode, then Connect) and writes; otherwise it writes at once.
class FinishAgainTest : public FlowTest {
 protected:
  // Every case starts on page 2 with the device saved and node 1 holding a configured board, so
  // Finish has writes to make.
  void SetUp() override {
    FlowTest::SetUp();
    FakeDatabase(db).AddDevice("SIM0::GPIB::INSTR");
    SlotAt(1).Configure(1, {4, 0});
    ctl->eeprom[1] = {{0, 1}};
    ToPage(Page::ModelName);
  }
  // The first Finish fails at `call` (a write, or the reset after the writes);
  // the line then behaves as `lost` says.
  void FailFirstFinish(bool lost, const std::string& call = "Write 1,3") {
    // The fake reports the session lost or kept after this failure.
    ctl->failures.emplace(call, AppError(1230, "Error writing to instrument in device SIM0::GPIB::INSTR."));
    ctl->connectionLost = lost;
    model->Finish();
    // The first Finish must show exactly one box. Then the failures are cleared; when the session
    // is lost, "Identify" keeps failing so the next Finish finds the line dead. The log is cleared
    // so FirstCalls sees only the next Finish.
    ASSERT_EQ(boxes.errors.size(), 1u);
    ctl->failures.clear();
    if (lost) ctl->failures.emplace("Identify", AppError(1230, "Error writing to instrument in device SIM0::GPIB::INSTR."));
    ctl->log.clear();
  }
  // Returns at most n entries. std::min stops at the log's end, so a short log fails the
  // comparison instead of being read past its end.
  std::vector<std::string> FirstCalls(size_t n) const {
    return {ctl->log.begin(), ctl->log.begin() + static_cast<std::ptrdiff_t>(std::min(n, ctl->log.size()))};
  }
};

TEST_F(FinishAgainTest, ConnectsAgainOnlyWhenTheConnectionWasLost) {
  // Three cases: the session kept after a failed write, lost after a failed write, and lost after
  // a failed reset. Every case still has exactly one box, ends, and saves once.
  for (const auto& [lost, call] : {std::pair{false, "Write 1,3"}, {true, "Write 1,3"}, {true, "Initialize"}}) {
    SCOPED_TRACE(std::string(lost ? "connection lost at " : "connection kept at ") + call);
    SetUp();
    FailFirstFinish(lost, call);
    model->Finish();
    EXPECT_EQ(boxes.errors.size(), 1u) << boxes.errors.back().second;
    EXPECT_TRUE(model->Ended());
    EXPECT_EQ(db.saves, 1);
    // With the session kept, Identify is followed directly by the writes. With it lost, the model
    // disconnects and reconnects as page 0's Next does before writing.
    const std::vector<std::string> expected =
        lost ? std::vector<std::string>{"Identify", "Disconnect", "Special 3169", "Connect SIM0::GPIB::INSTR", "Read 1,1"}
             : std::vector<std::string>{"Identify", "Read 1,1"};
    EXPECT_EQ(FirstCalls(expected.size()), expected);
    EXPECT_TRUE(Logged("Initialize"));
  }
}

// The controller stops answering part way through the writes: the failure is
// followed by one question to the line, and when that goes unanswered too,
// Finish ends as a failure of its later steps does: no reset, no save, page
// 2 and one error box, with nothing more sent once the line was found gone.
TEST_F(FinishAgainTest, ALineThatStopsAnsweringEndsFinishAtOnce) {
  // One error serves for both the failing exchange and Identify. Slot 2 is configured with a
  // board, so writes to node 2 would follow node 1's if Finish went on.
  const AppError lineGone(1231, "Error reading from instrument in device SIM0::GPIB::INSTR.");
  for (const char* failing : {"Write 1,3", "Read 1,1"}) {
    SCOPED_TRACE(failing);
    SetUp();
    SlotAt(2).Configure(1, {3, 4});
    ctl->eeprom[2] = {{0, 1}};
    ctl->failures.emplace(failing, lineGone);
    ctl->failures.emplace("Identify", lineGone);
    ctl->log.clear();
    model->Finish();
    ASSERT_EQ(boxes.errors.size(), 1u);
    // The box holds exactly the error's number and description, with no hint appended (contrast
    // the hint expected after a failed connect below).
    EXPECT_EQ(boxes.errors[0], std::make_pair(lineGone.Number(), lineGone.Description())) << "no hint to click again";
    EXPECT_EQ(ctl->log.back(), "Identify");
    EXPECT_EQ(std::count(ctl->log.begin(), ctl->log.end(), "Identify"), 1);
    EXPECT_TRUE(ctl->WritesTo(2).empty());
    EXPECT_FALSE(Logged("Initialize"));
    EXPECT_EQ(db.saves, 0);
    EXPECT_EQ(model->CurrentPage(), Page::ModelName);
    EXPECT_FALSE(model->Ended());
    EXPECT_FALSE(model->Hourglass());
  }
}

// The first Finish fails with the session lost, and the reconnection then fails too. The box joins
// the connect error's description, a space and kConnectAgainHint, and nothing is written.
TEST_F(FinishAgainTest, AFailedConnectSaysWhatToDoAndTheNextFinishTriesAgain) {
  FailFirstFinish(true);
  ctl->connectError = AppError(1220, "Unable to open instrument in device SIM0::GPIB::INSTR.");
  model->Finish();
  ASSERT_EQ(boxes.errors.size(), 2u);
  EXPECT_EQ(boxes.errors[1].first, 1220);
  EXPECT_EQ(boxes.errors[1].second,
            std::string("Unable to open instrument in device SIM0::GPIB::INSTR. ") + FrmMainModel::kConnectAgainHint);
  EXPECT_FALSE(model->Ended());
  EXPECT_FALSE(model->Hourglass());
  EXPECT_FALSE(Logged("Read 1,1")) << "nothing is written on a dead session";

  ctl->connectError.reset();
  ctl->log.clear();
  model->Finish();
  EXPECT_EQ(boxes.errors.size(), 2u);
  EXPECT_TRUE(model->Ended());
  // The failed connect left the session known dead, so the third Finish starts with Disconnect and
  // reconnects without an identity exchange.
  EXPECT_EQ(FirstCalls(3), (std::vector<std::string>{"Disconnect", "Special 3169", "Connect SIM0::GPIB::INSTR"}))
      << "the session is known dead: no identity exchange first";
}

// Page 2 with analogue boards at nodes 1 (type 1), 3 (type 2) and 20 (type 7), a digital board at
// node 5 (type 17) and type 548 at node 9.
class ModelPageTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    FakeDatabase(db).AddDevice("SIM0::GPIB::INSTR");
    SlotAt(1).Configure(1, {3, 0});
    SlotAt(3).Configure(2, {12, 20});
    SlotAt(5).Configure(17);
    SlotAt(9).Configure(548);
    SlotAt(20).Configure(7, {0});
    ctl->eeprom = {{1, {{0, 1}}}, {3, {{0, 2}}}, {5, {{0, 16}, {1, 17}}}, {9, {{0, 34}, {1, 548}}}};
    ToPage(Page::ModelName);
  }
  // Shortcut to the grid held by the model page.
  const ModelGrid& Grid() const { return model->Models().Grid(); }
};

// A header row, then one row per channel of each analogue board: two each for types 1 and 2, and
// one for node 20's type 7. Nodes 5 and 9 get no rows. Channel id 3 gives JOX18-3, 12 gives
// PVA35-1.5, 20 gives ELK60-30, and 0 gives blanks. Row 1 starts selected with Select Model
// enabled.
TEST_F(ModelPageTest, GridListsTheChannelsOfAnalogueBoards) {
  const std::vector<ModelGrid::Row> expected = {
      {"Board Type", "CH", "Model", "S00", "S01"},
      {"[1]  Analog Type 1", "1", "JOX18-3", "L", "L"},  // 3664 = 0xE50
      {"[1]  Analog Type 1", "2", "", "", ""},
      {"[3]  Analog Type 2", "1", "PVA35-1.5", "M", ""},  // 288 = 0x120
      {"[3]  Analog Type 2", "2", "ELK60-30", "", ""},    // 514 = 0x202
      {"[20]  Analog Single", "1", "", "", ""},
  };
  EXPECT_EQ(Grid().rows, expected);
  EXPECT_EQ(Grid().row, 1);
  EXPECT_TRUE(model->Models().SelectModelEnabled());
}

// The S01 text depends on the module type as well as the value: the same values give L, M, H for
// type 1 and NC, "", NO for type 2.
TEST(ModelGridTexts, SettingColumnsByModuleType) {
  EXPECT_EQ(SettingS01Text(0x40, 1), "L");
  EXPECT_EQ(SettingS01Text(0x80, 1), "M");
  EXPECT_EQ(SettingS01Text(0xC0, 1), "H");
  EXPECT_EQ(SettingS01Text(0x40, 2), "NC");
  EXPECT_EQ(SettingS01Text(0x80, 2), "");
  EXPECT_EQ(SettingS01Text(0xC0, 2), "NO");
  EXPECT_EQ(SettingS00Text(0x30), "H");
  EXPECT_EQ(SettingS00Text(0x0F), "");
}

TEST_F(ModelPageTest, SpecialOrderIsConfirmedAndKeptPerChannel) {
  // The Select Model hook picks series 2, whose only model is "Special Order". OK runs the
  // special-order dialog, and Select Model closes only after that dialog confirms.
  model->ClickModel(2);  // node 1, channel 2
  dialogs.selectModel = [](SelectModelDialog& d) {
    d.ClickSeries(2);
    EXPECT_EQ(d.ModelNames(), (std::vector<std::string>{"Special Order"}));
    d.Ok();
    EXPECT_TRUE(d.Closed());
  };
  // The special-order dialog opens with the defaults "1" and "xxxxx0000.0". The values entered are
  // stored per node and channel as SupInfoType, with track id 999 for that channel.
  dialogs.supInfo = [](SupInfoDialog& d) {
    EXPECT_EQ(d.maxVoltage, "1");
    EXPECT_EQ(d.formatV, "xxxxx0000.0");
    d.maxVoltage = "10";
    d.maxCurrent = "2";
    d.formatV = d.formatA = "xxx.xx";
    d.Ok();
  };
  model->SelectModel();
  EXPECT_EQ(SlotAt(1).TrackIds(), (std::vector<int>{3, 999, 0, 0}));
  EXPECT_EQ(Grid().rows[2][2], "Special Order");
  EXPECT_TRUE(model->Models().SupInfo().Confirmed(1, 2));
  EXPECT_EQ(model->Models().SupInfo().At(1, 2), (SupInfoType{10, 2, 3, 3}));
  // The next special-order dialog opens with them.
  model->ClickModel(1);
  std::string shown;
  // For node 1, channel 1, the dialog opens with the values confirmed for channel 2. Cancel there
  // keeps Select Model open, and cancelling Select Model assigns nothing and confirms nothing for
  // channel 1.
  dialogs.supInfo = [&](SupInfoDialog& d) {
    shown = d.maxVoltage + " " + d.formatV;
    d.Cancel();
  };
  dialogs.selectModel = [](SelectModelDialog& d) {
    d.ClickSeries(2);
    d.Ok();
    EXPECT_FALSE(d.Closed()) << "Cancel in the special-order dialog keeps Select Model open";
    d.Cancel();
  };
  model->SelectModel();
  EXPECT_EQ(shown, "10 xxx.xx");
  EXPECT_EQ(SlotAt(1).TrackIds(), (std::vector<int>{3, 999, 0, 0})) << "a cancelled selection assigns nothing";
  EXPECT_FALSE(model->Models().SupInfo().Confirmed(1, 1));
}

TEST_F(ModelPageTest, SelectAnOrdinaryModelAndDeleteIt) {
  // The dialog opens on series 0 even though the channel already has a model. Series 1, model 1
  // gives track id 13, shown as PVA70-0.7 with M and NO.
  model->ClickModel(3);  // node 3, channel 1
  dialogs.selectModel = [](SelectModelDialog& d) {
    EXPECT_EQ(d.SeriesIndex(), 0) << "the dialog does not preselect the channel's model";
    d.ClickSeries(1);
    d.SelectModel(1);
    d.Ok();
  };
  model->SelectModel();
  EXPECT_EQ(SlotAt(3).TrackIds(), (std::vector<int>{13, 20, 0, 0}));
  EXPECT_EQ(Grid().rows[3], (ModelGrid::Row{"[3]  Analog Type 2", "1", "PVA70-0.7", "M", "NO"}));
  // Delete sets only this channel's track id to 0 and blanks the row's model and setting columns;
  // channel 2 keeps 20.
  model->DeleteModel();
  EXPECT_EQ(SlotAt(3).TrackIds(), (std::vector<int>{0, 20, 0, 0}));
  EXPECT_EQ(Grid().rows[3], (ModelGrid::Row{"[3]  Analog Type 2", "1", "", "", ""}));
}

TEST_F(ModelPageTest, ButtonsFollowTheRowAndAnEmptyGridDisablesThem) {
  // Slot 1 becomes type 501 with no tracks. Back and Next rebuild the grid, which gives it one
  // row.
  SlotAt(1).Configure(501, {});
  model->ModelBack();
  model->ModulesNext();
  model->ClickModel(1);
  EXPECT_EQ(Grid().rows[1][0], "[1]  Board 501");
  EXPECT_FALSE(model->Models().SelectModelEnabled());
  // On that row both buttons only beep (two beeps) and change nothing.
  const int beeps = beeper.beeps;
  model->SelectModel();
  model->DeleteModel();
  EXPECT_EQ(beeper.beeps, beeps + 2) << "a board of 500 or more only beeps";
  // Clearing the three analogue slots and rebuilding leaves only the header row. Clicking it keeps
  // both buttons disabled.
  for (int node : {1, 3, 20}) SlotAt(node).Configure(0);
  model->ModelBack();
  model->ModulesNext();
  EXPECT_EQ(Grid().Rows(), 1);
  model->ClickModel(0);
  EXPECT_FALSE(model->Models().SelectModelEnabled());
  EXPECT_FALSE(model->Models().DeleteEnabled());
}

}  // namespace
}  // namespace wizard
