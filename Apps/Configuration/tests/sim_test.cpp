// The whole wizard through the real Rmc7300 control and ZelBase (created by
// ProgID through the COM runtime) against the in-process simulated controller:
// a node assignment with the service button, the node search, model selection
// with a special order, Finish; then ZELCFG.LOG and the boards' words.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app_services/session_timeout.h"
#include "app_services/testing/com_environment.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "line_check.h"
#include "os/known_folders.h"
#include "sim/in_process.h"
#include "sim/layout.h"
#include "sim/server.h"
#include "sim/testing/sim_program.h"

namespace wizard {
namespace {

using namespace wizard::testing;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new apps::testing::ComEnvironment);

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every word of every board present, node by node.
std::vector<std::vector<uint16_t>> AllWords(sim::Controller& controller = sim::InProcess::Controller()) {
  std::vector<std::vector<uint16_t>> words;
  for (int node = 1; node <= kModuleRows; ++node) {
    words.emplace_back();
    if (!controller.Board(node)) continue;
    for (int i = 0; i < 37; ++i) words.back().push_back(controller.Eeprom(node, i));
  }
  return words;
}

// The same through a control on another controller: a board is there when its word 0 is not 0.
std::vector<std::vector<uint16_t>> AllWords(Control& control) {
  std::vector<std::vector<uint16_t>> words;
  for (int16_t node = 1; node <= kModuleRows; ++node) {
    words.emplace_back();
    if (control.EepData(node, 0) == 0) continue;
    for (int16_t i = 0; i < 37; ++i) words.back().push_back(static_cast<uint16_t>(control.EepData(node, i)));
  }
  return words;
}

// How the wizard reaches a controller served as rmc7300-sim serves it.
enum class Line { PtyLink, Tcp };

// The DAC words 15-18 of a calibrated channel 2, unlike the starting values
// the catalogue gives.
constexpr std::pair<int16_t, int32_t> kCalibration[] = {{15, 0x0010}, {16, 0x7F00}, {17, 0x0020}, {18, 0x6A00}};

class SimFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  // A fresh simulator with the built-in layout, no saved device and a loaded wizard.
  void Start() {
    model.reset();
    std::filesystem::remove(ConfigFile());
    sim::InProcess::Enable();
    boxes = {};
    FrmMainModel::Services s;
    s.createControl = [this] {
      return std::make_unique<WatchedControl>(CreateRmc7300Control(), beforeRead, reading, &beforeWrite);
    };
    s.createDatabase = CreateZelBaseDatabase;
    s.boxes = &boxes;
    s.devName = &devName;
    s.timeout = &timeout;
    s.pump = &pump;
    s.beeper = &beeper;
    s.dialogs = &dialogs;
    model = std::make_unique<FrmMainModel>(std::move(s));
    ASSERT_TRUE(model->Load());
  }
  void TearDown() override {
    model.reset();
    server.reset();
    sim::InProcess::Disable();
  }
  // Serves `controller` on a pseudo-terminal, also reached through a stable
  // link as rmc7300-sim --link offers it, and on TCP (port 0: any free one).
  void Serve(std::shared_ptr<sim::Controller> controller, uint16_t port = 0) {
    sim::ServerOptions options;
    options.linkPath = LinkPath();
    options.tcp = true;
    options.port = port;
    server = std::make_unique<sim::Server>(std::move(controller), options);
  }
  static std::filesystem::path LinkPath() {
    return std::filesystem::temp_directory_path() / ("wizard-sim-test-" + std::to_string(getpid()));
  }
  // The resource of the served controller on `line`: the pseudo-terminal by its link.
  std::string Resource(Line line) const {
    return line == Line::Tcp ? server->TcpResource() : "ASRL" + LinkPath().string() + "::INSTR";
  }
  // A walk of the README's set-up: node 1's channel 2 calibrated, when
  // `calibrated` (its DAC words differ from the starting values the catalogue
  // gives); Next, Node Search, Next, and the models of node 1 channel 1 and
  // node 2 channel 2 deleted, so that Finish clears the first and keeps the
  // second.
  void DeleteTwoModels(const std::string& resource, bool calibrated) {
    model->devNameText = resource;
    model->DeviceNext();
    if (calibrated) {
      for (const auto& [word, value] : kCalibration) model->GetControl()->SetEepData(1, word, value);
    }
    model->NodeSearchClick();
    model->ModulesNext();
    for (int row : {1, 4}) {  // [1] channel 1, [2] channel 2
      model->ClickModel(row);
      model->DeleteModel();
    }
    ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  }
  // Every board's words after one undisturbed Finish of DeleteTwoModels on a
  // fresh simulator reached on `line`.
  std::vector<std::vector<uint16_t>> Undisturbed(bool calibrated, Line line) {
    Start();
    Serve(sim::InProcess::Shared());
    DeleteTwoModels(Resource(line), calibrated);
    model->Finish();
    EXPECT_TRUE(model->Ended());
    return AllWords();
  }
  static std::filesystem::path ConfigFile() { return os::LocalAppData() / "Vandrel" / "ZelBase" / "ZELCFG.LOG"; }
  static sim::Controller& Sim() { return sim::InProcess::Controller(); }
  void Expect(bool condition, const char* what) { EXPECT_TRUE(condition) << what; }

  FakeBoxes boxes;
  FakeDevName devName;
  apps::VisaSessionTimeout timeout;
  FakePump pump;
  FakeBeeper beeper;
  FakeDialogs dialogs;
  WatchedControl::Hook beforeRead;
  WatchedControl::Hook beforeWrite;
  std::atomic<bool> reading{false};
  std::unique_ptr<sim::Server> server;
  std::unique_ptr<FrmMainModel> model;
};

TEST_F(SimFlowTest, AssignSearchSelectWriteAndFinish) {
  model->DeviceNext();
  ASSERT_EQ(model->CurrentPage(), Page::ModulesType);
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;

  // Give the spare board node 4: the user pushes its service button while the dialog waits.
  model->SelectModulesRow(4);
  int ticks = 0;
  dialogs.wait = [&](WaitDialog& d) {
    d.Tick();
    EXPECT_FALSE(d.Closed()) << "nothing finished before the button";
    EXPECT_TRUE(Sim().PressServiceButton());
    TickUntilClosed(d);
    ticks = 1;
  };
  model->ConnectNode();
  ASSERT_EQ(ticks, 1);
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(model->Modules().cells[4][1], "Analog Type 1");

  model->NodeSearchClick();
  EXPECT_EQ(dialogs.searchProgress, 16);
  EXPECT_EQ(model->Modules().cells[3][1], "Analog Type 2");
  EXPECT_EQ(model->Modules().cells[9][1], "Lon Quad 548");
  EXPECT_EQ(model->Modules().cells[10][1], "NONE");

  model->ModulesNext();
  const ModelGrid& grid = model->Models().Grid();
  ASSERT_EQ(grid.Rows(), 1 + 2 + 2 + 2 + 2);  // nodes 1, 2, 3 and 4, two channels each
  EXPECT_EQ(grid.rows[1], (ModelGrid::Row{"[1]  Analog Type 1", "1", "JOX18-3", "L", "L"}));
  EXPECT_EQ(grid.rows[7], (ModelGrid::Row{"[4]  Analog Type 1", "1", "JOX36-1.5N", "L", "M"}));

  // Node 4, channel 2: JOX18-3. Node 1, channel 2: a special order of 10 V and 2 A.
  auto choose = [&](int row, int series, int modelIndex) {
    model->ClickModel(row);
    dialogs.selectModel = [=](SelectModelDialog& d) {
      d.ClickSeries(series);
      d.SelectModel(modelIndex);
      d.Ok();
    };
    model->SelectModel();
  };
  dialogs.supInfo = [](SupInfoDialog& d) {
    d.maxVoltage = "10";
    d.maxCurrent = "2";
    d.formatV = d.formatA = "xxx.xx";
    d.Ok();
  };
  choose(8, 0, 0);
  choose(2, 3, 0);
  EXPECT_EQ(grid.rows[8][2], "JOX18-3");
  EXPECT_EQ(grid.rows[2][2], "Special Order");

  Sim().ClearLog();
  model->Finish();
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_TRUE(model->Ended());

  // The boards carry the new words; the unchanged channels were not written.
  EXPECT_EQ(Sim().Eeprom(4, 2), 3);
  EXPECT_EQ(Sim().Eeprom(4, 5), 1800);
  EXPECT_EQ(Sim().Eeprom(4, 16), 33000);
  EXPECT_EQ(Sim().Eeprom(4, 24), 0x7000);
  EXPECT_EQ(Sim().Eeprom(1, 2), 999);
  EXPECT_EQ(Sim().Eeprom(1, 5), 1000);
  EXPECT_EQ(Sim().Eeprom(1, 6), 200);
  EXPECT_EQ(Sim().Eeprom(1, 9), 3);
  const auto messages = Sim().Messages();
  for (const std::string& m : messages) {
    EXPECT_FALSE(m.starts_with("[EEPW 1,")) << "channel 1 of node 1 is unchanged: " << m;
    EXPECT_FALSE(m.starts_with("[EEPW 0,")) << "word 0 is never written: " << m;
  }
  EXPECT_EQ(messages.back(), "*RST");
  EXPECT_EQ(Sim().Board(9)->config.eeprom[1], 548) << "the Lon-based board keeps its module type";
  EXPECT_EQ(Sim().Board(5)->config.eeprom[1], 17) << "the digital board keeps its module type";

  const std::string config = ReadFile(ConfigFile());
  EXPECT_NE(config.find("Device01=SIM0::GPIB::INSTR"), std::string::npos) << config;
  EXPECT_NE(config.find("Slot01=1, 3, 999, 0, 0"), std::string::npos) << config;
  EXPECT_NE(config.find("Slot04=1, 7, 3, 0, 0"), std::string::npos) << config;
  EXPECT_NE(config.find("Slot09=548, 548, 548, 548, 548"), std::string::npos) << config;
  EXPECT_NE(config.find("Slot10=0, 0, 0, 0, 0"), std::string::npos) << config;
}

TEST_F(SimFlowTest, ReleaseOnAnRmc7310FixedSlotNeedsNoButton) {
  sim::InProcess::Enable(sim::Layout::Parse("model RMC7310\nboard 3 code=1\neeprom 3 1=3\n"));
  model->DeviceNext();
  model->NodeSearchClick();
  EXPECT_EQ(model->Modules().cells[3][1], "Analog Type 1");
  model->SelectModulesRow(3);
  dialogs.wait = [](WaitDialog& d) { TickUntilClosed(d, 3); };
  model->DisconnectNode();
  ASSERT_EQ(dialogs.waits.size(), 1u);
  EXPECT_EQ(dialogs.waits[0].first, WaitDialog::Kind::Wait);
  EXPECT_EQ(model->Modules().cells[3][1], "NONE");
  EXPECT_FALSE(Sim().Board(3));
}

// The README's walk-through: node 4 gets the spare board, and its channels get
// their models before Finish, by Node Search (the models the board carries)
// or by Select Model; a channel left without a model is cleared.
TEST_F(SimFlowTest, ReadmeWalkThroughKeepsTheAssignedBoardConfigured) {
  for (const bool search : {true, false}) {
    SCOPED_TRACE(search ? "models by Node Search" : "models by Select Model");
    Start();
    model->DeviceNext();
    model->SelectModulesRow(4);
    dialogs.wait = [](WaitDialog& d) {
      d.Tick();
      EXPECT_TRUE(Sim().PressServiceButton());
      TickUntilClosed(d);
    };
    model->ConnectNode();
    const sim::BoardState spare = *Sim().Board(4);
    ASSERT_EQ(Sim().Eeprom(4, 1), 7);
    if (search) model->NodeSearchClick();
    model->ModulesNext();
    const ModelGrid& grid = model->Models().Grid();
    // Node 4's channel 1 (without the search, node 4 is the only configured board).
    const int row = search ? 7 : 1;
    ASSERT_LT(row, grid.Rows());
    const auto r = static_cast<size_t>(row);  // the grid is rebuilt on changes: index it each time
    ASSERT_EQ(grid.rows[r][0], "[4]  Analog Type 1");
    ASSERT_EQ(grid.rows[r][1], "1");
    if (!search) {
      EXPECT_EQ(grid.rows[r][2], "") << "an assignment records only the module type";
      model->ClickModel(row);
      dialogs.selectModel = [](SelectModelDialog& d) {
        d.SelectModel(4);  // JOX36-1.5N, the model the board carries
        d.Ok();
      };
      model->SelectModel();
    }
    EXPECT_EQ(grid.rows[r][2], "JOX36-1.5N");
    model->Finish();
    ASSERT_TRUE(model->Ended());
    for (int i = 0; i < 37; ++i) EXPECT_EQ(Sim().Eeprom(4, i), spare.config.eeprom[static_cast<size_t>(i)]) << i;
  }
}

// A Finish retried after the line failed at one word of a channel leaves every
// board as one undisturbed Finish does: the channel's words are not taken as
// written because its model id already is.
TEST_F(SimFlowTest, RetriedFinishLeavesTheBoardsAsOneUndisturbedFinish) {
  auto configureAndFinish = [&](const std::string& failingWord) {
    Sim().SetEeprom(1, 20, 0x6ABC);  // node 1's channel 1 was calibrated: its OVP gain differs from the start value
    model->DeviceNext();
    model->NodeSearchClick();
    model->ModulesNext();
    model->ClickModel(1);
    dialogs.selectModel = [](SelectModelDialog& d) {
      d.SelectModel(2);  // JOX60-1 on node 1, channel 1 (was JOX18-3)
      d.Ok();
    };
    model->SelectModel();
    if (failingWord.empty()) return model->Finish();
    Sim().InjectFault(sim::Fault::DropLink("[EEPW " + failingWord + ","));
    model->Finish();
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_FALSE(model->Ended());
    Sim().RestoreLink();
    boxes.errors.clear();
    model->Finish();
  };
  configureAndFinish("");
  ASSERT_TRUE(model->Ended());
  const auto undisturbed = AllWords();
  ASSERT_EQ(undisturbed[0][3], 6000) << "JOX60-1's maximum voltage";

  for (const char* word : {"35", "4", "20", "1"}) {
    SCOPED_TRACE(std::string("the line fails at word ") + word);
    Start();
    configureAndFinish(word);
    EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
    EXPECT_TRUE(model->Ended());
    EXPECT_EQ(AllWords(), undisturbed);
  }
}

// A controller that falls silent during Node Search: once the catch-up after
// the failed read fails too, the walk ends and says why instead of leaving a
// grid that reads as "no boards".
TEST_F(SimFlowTest, NodeSearchOnAControllerThatFallsSilentEndsAndSaysWhy) {
  for (const char* resource : {sim::InProcess::kSerialResource, sim::InProcess::kGpibResource}) {
    SCOPED_TRACE(resource);
    Start();
    model->devNameText = resource;
    model->DeviceNext();
    ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
    const auto before = model->Modules().cells;
    Sim().InjectFault(sim::Fault::Silence("[NODE 3"));
    const auto start = std::chrono::steady_clock::now();
    model->NodeSearchClick();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(8)) << "two 3 s time-outs, not one or more per node";
    EXPECT_TRUE(dialogs.searchClosed);
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0].first, 1231);
    EXPECT_NE(boxes.errors[0].second.find(resource), std::string::npos) << boxes.errors[0].second;
    EXPECT_EQ(model->Modules().cells[2][1], "Analog Type 1") << "nodes read before the line died are kept";
    for (size_t node = 3; node <= kModuleRows; ++node) EXPECT_EQ(model->Modules().cells[node], before[node]) << node;
    Sim().RestoreLink();
  }
}

// Where the controller falls silent during Node Search: the line, and the
// node and word being read.
struct SilenceAt {
  Line line;
  int16_t node;
  int16_t word;
};

class SilenceDuringNodeSearch : public SimFlowTest, public ::testing::WithParamInterface<SilenceAt> {};

// The controller falls silent while Node Search reads one of a node's words,
// on a pseudo-terminal (by its link) or a socket: the read times out (a
// board code after 3 s, the other words after 10 s), so does the one
// question to the line after it (3 s), and the walk ends there with one
// error box. No row after the silence is shown as read.
TEST_P(SilenceDuringNodeSearch, EndsWithinTwoTimeOuts) {
  using Clock = std::chrono::steady_clock;
  const SilenceAt c = GetParam();
  Serve(sim::InProcess::Shared());
  const std::string resource = Resource(c.line);
  model->devNameText = resource;
  model->DeviceNext();
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  const auto before = model->Modules().cells;
  Clock::time_point silentFrom{};
  beforeRead = [&](int16_t node, int16_t index) {
    if (node != c.node || index != c.word || silentFrom != Clock::time_point{}) return;
    Sim().InjectFault(sim::Fault::Silence());
    silentFrom = Clock::now();
  };
  model->NodeSearchClick();
  const auto took = Clock::now() - silentFrom;
  beforeRead = nullptr;
  Sim().RestoreLink();
  ASSERT_NE(silentFrom, Clock::time_point{}) << "the word was never read";
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::printf("search after the silence: %lld ms\n", static_cast<long long>(tookMs));
  const uint32_t readTimeoutMs = c.word == 0 ? kShortTimeoutMs : kUsualTimeoutMs;
  EXPECT_GT(tookMs, readTimeoutMs + kShortTimeoutMs - 500) << "the read and the question each waited their time-out";
  EXPECT_LT(tookMs, readTimeoutMs + kShortTimeoutMs + 1500) << "no more than the two";
  EXPECT_TRUE(dialogs.searchClosed);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1231);
  EXPECT_NE(boxes.errors[0].second.find(resource), std::string::npos) << boxes.errors[0].second;
  EXPECT_EQ(model->Modules().cells[1][1], "Analog Type 1") << "the node read before the silence is kept";
  for (size_t node = static_cast<size_t>(c.node); node <= kModuleRows; ++node)
    EXPECT_EQ(model->Modules().cells[node], before[node]) << node;
}

INSTANTIATE_TEST_SUITE_P(Words, SilenceDuringNodeSearch,
                         ::testing::Values(SilenceAt{Line::Tcp, 2, 1}, SilenceAt{Line::PtyLink, 2, 2},
                                           SilenceAt{Line::Tcp, 5, 1}, SilenceAt{Line::Tcp, 3, 0}),
                         [](const auto& param) {
                           const SilenceAt& c = param.param;
                           return std::string(c.line == Line::Tcp ? "Tcp" : "PtyLink") + "_Node" +
                                  std::to_string(c.node) + "_Word" + std::to_string(c.word);
                         });

// A live controller leaves node 2's first channel word and the board codes
// of nodes 5 and 6 unanswered; it answers the catch-up and the identity
// exchange after each (on a socket an identity query, on GPIB a device clear
// first). The walk reads every node; the three are shown as unread and keep
// their slots (node 2's models stay), and Finish leaves node 2's board alone.
// On a socket or on GPIB.
class UnansweredReadsDuringNodeSearch : public SimFlowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnansweredReadsDuringNodeSearch, TheWalkGoesOnWhileTheLineAnswers) {
  const bool tcp = GetParam();
  Serve(sim::InProcess::Shared());
  model->devNameText = tcp ? server->TcpResource() : sim::InProcess::kGpibResource;
  model->DeviceNext();
  model->NodeSearchClick();  // the slots as a saved device has them
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  const auto before = model->Modules().cells;
  beforeRead = [](int16_t node, int16_t index) {
    if ((node == 2 && index == 1) || ((node == 5 || node == 6) && index == 0))
      Sim().InjectFault(sim::Fault::NoReply("[EEPR?"));
  };
  Sim().ClearLog();
  const auto start = std::chrono::steady_clock::now();
  model->NodeSearchClick();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  beforeRead = nullptr;
  std::printf("search past three unanswered reads: %lld ms\n", static_cast<long long>(tookMs));
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(dialogs.searchProgress, 16);
  const auto messages = Sim().Messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "[NODE 16"), messages.end()) << "the walk read on to node 16";
  for (size_t node : {2u, 5u, 6u}) {
    EXPECT_EQ(model->Modules().cells[node][1], kUnreadText) << node << " was " << before[node][1];
    EXPECT_EQ(model->Modules().cells[node][0], before[node][0]);
  }
  model->ModulesNext();
  const ModelGrid& grid = model->Models().Grid();
  ASSERT_GE(grid.Rows(), 5);
  EXPECT_EQ(grid.rows[3][0], "[2]  Analog Type 1");
  EXPECT_EQ(grid.rows[3][2], "JOX60-1") << "node 2 keeps its models";
  EXPECT_EQ(grid.rows[4][2], "JOX18-3N");
  Sim().ClearLog();
  model->Finish();
  EXPECT_TRUE(model->Ended()) << boxes.errors[0].second;
  const auto written = Sim().Messages();
  EXPECT_EQ(std::find(written.begin(), written.end(), "[NODE 2"), written.end()) << "node 2 is left alone";
  EXPECT_NE(std::find(written.begin(), written.end(), "[NODE 1"), written.end());
}

INSTANTIATE_TEST_SUITE_P(Lines, UnansweredReadsDuringNodeSearch, ::testing::Values(true, false),
                         [](const auto& param) { return std::string(param.param ? "Socket" : "Gpib"); });

// Finish while the controller drops off its socket part way, then the
// controller back on the same port: as the same controller (it kept the
// words it took) or as a restarted simulator (the layout's words). The next
// Finish connects again as page 0's Next does and leaves the boards as one
// undisturbed Finish on a fresh simulator does.
TEST_F(SimFlowTest, FinishAfterTheControllerIsBackOnItsPortWritesAsOneUndisturbedFinish) {
  const auto configure = [&] {
    model->devNameText = server->TcpResource();
    model->DeviceNext();
    model->NodeSearchClick();
    model->ModulesNext();
    model->ClickModel(1);
    dialogs.selectModel = [](SelectModelDialog& d) {
      d.SelectModel(2);  // JOX60-1 on node 1, channel 1 (was JOX18-3)
      d.Ok();
    };
    model->SelectModel();
    ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  };
  Serve(sim::InProcess::Shared());
  configure();
  model->Finish();
  ASSERT_TRUE(model->Ended()) << boxes.errors[0].second;
  const auto undisturbed = AllWords();

  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "a restarted simulator" : "the same controller");
    Start();
    Serve(sim::InProcess::Shared());
    const uint16_t port = server->Port();
    configure();
    Sim().InjectFault(sim::Fault::DropLink("[EEPW 3,"));
    model->Finish();
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_TRUE(boxes.errors[0].first == 1230 || boxes.errors[0].first == 1231) << boxes.errors[0].first;
    EXPECT_FALSE(model->Ended());
    server.reset();
    std::shared_ptr<sim::Controller> back = sim::InProcess::Shared();
    if (restarted)
      back = std::make_shared<sim::Controller>();
    else
      Sim().RestoreLink();
    Serve(back, port);
    const int32_t firstFailure = boxes.errors[0].first;
    boxes.errors.clear();
    const auto start = std::chrono::steady_clock::now();
    model->Finish();
    std::printf("first Finish: %d; the next one connected again and wrote in %lld ms\n", static_cast<int>(firstFailure),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
    EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].first << " " << boxes.errors[0].second;
    EXPECT_TRUE(model->Ended());
    EXPECT_EQ(AllWords(*back), undisturbed);
  }
}

TEST_F(SimFlowTest, LostLinkDuringTheWritesStopsFinish) {
  model->DeviceNext();
  model->NodeSearchClick();
  model->ModulesNext();
  model->ClickModel(1);
  dialogs.selectModel = [](SelectModelDialog& d) {
    d.SelectModel(2);  // JOX60-1 on node 1, channel 1
    d.Ok();
  };
  model->SelectModel();
  Sim().InjectFault(sim::Fault::DropLink("[EEPW 3,"));
  model->Finish();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1230);
  EXPECT_FALSE(model->Ended());
  EXPECT_EQ(ReadFile(ConfigFile()).find("SIM0::GPIB::INSTR"), std::string::npos) << "nothing saved over a half-written board";
  Sim().RestoreLink();
}

// On a served controller, on its pseudo-terminal (through the link) and on its socket.
class SimLineTest : public SimFlowTest, public ::testing::WithParamInterface<Line> {};

// The controller falls silent at the tenth EEPROM write of Finish (node 1's
// channel 1 being cleared). The read of the next channel's id word times out,
// the one question to the line goes unanswered too, and Finish ends there with
// one error box: no reset, no save, page 2. The boards hold what went out
// before the silence and nothing after it.
TEST_P(SimLineTest, FinishOnAControllerThatFallsSilentEndsWithOneBox) {
  using Clock = std::chrono::steady_clock;
  Serve(sim::InProcess::Shared());
  DeleteTwoModels(Resource(GetParam()), true);
  const auto before = AllWords();
  Sim().ClearLog();
  Sim().InjectFault(sim::Fault::Silence("[EEPW 12,"));
  const auto start = Clock::now();
  model->Finish();
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("Finish on a line gone silent: one box after %lld ms\n", static_cast<long long>(tookMs));
  EXPECT_LT(tookMs, kUsualTimeoutMs + kShortTimeoutMs + 2000) << "the failed read and the question to the line";
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].second.find(FrmMainModel::kConnectAgainHint), std::string::npos) << boxes.errors[0].second;
  EXPECT_FALSE(model->Ended());
  EXPECT_EQ(model->CurrentPage(), Page::ModelName);
  const auto messages = Sim().Messages();
  EXPECT_EQ(std::find(messages.begin(), messages.end(), "*RST"), messages.end());
  EXPECT_EQ(ReadFile(ConfigFile()).find("Device01="), std::string::npos) << "nothing saved";

  auto expected = before;
  for (int word : {1, 35, 7, 8, 3, 4, 21, 22, 11}) expected[0][static_cast<size_t>(word)] = 0;  // the nine clear writes
  EXPECT_EQ(AllWords(), expected);

  // It answers again: the next Finish works at once.
  Sim().RestoreLink();
  Sim().ClearFaults();
  boxes.errors.clear();
  model->Finish();
  EXPECT_TRUE(model->Ended()) << (boxes.errors.empty() ? "" : boxes.errors[0].second);
}

// How long rmc7300-sim stalls during Finish, on which line.
struct Stall {
  Line line;
  int resumeAfterMs;
};

class StallDuringFinish : public SimFlowTest, public ::testing::WithParamInterface<Stall> {};

// rmc7300-sim stalls (SIGSTOP) at the tenth EEPROM write of Finish and goes
// on (SIGCONT) later: after 11.5 s, while the wizard asks the line after the
// read of node 1's channel 2 id word timed out, or after 20 s, once the line
// was found gone. In the first case the line answers: the channel, of which
// nothing could be read, is left alone, the walk goes on and Finish reports
// the failure; the Finish that follows leaves the boards as one undisturbed
// Finish does. In the second the walk stops there with one box, and what it
// sent before the stall is all that lands; the Finish after it works as soon
// as the controller answers again. Either way the channel keeps its
// calibration (words 15-18).
TEST_P(StallDuringFinish, KeepsTheCalibrationOfAChannelItCouldNotRead) {
  using Clock = std::chrono::steady_clock;
  const Stall stall = GetParam();
  const bool lineFoundGone = stall.resumeAfterMs > static_cast<int>(kUsualTimeoutMs + kShortTimeoutMs);
  const auto undisturbed = Undisturbed(true, stall.line);
  ASSERT_EQ(undisturbed[0][16], 0x7F00);
  Start();
  const auto before = AllWords();  // the layout's, as rmc7300-sim starts with it
  const std::filesystem::path link = LinkPath();
  sim::testing::SimProgram program({"--port", "0", "--link", link.string()});
  ASSERT_TRUE(program.Line().starts_with("ASRL")) << "the simulator did not start";
  const std::string tcp = program.Line();
  const std::string resource = stall.line == Line::Tcp ? tcp : "ASRL" + link.string() + "::INSTR";
  DeleteTwoModels(resource, true);
  std::thread resume;
  Clock::time_point stalledAt{};
  beforeWrite = [&](int16_t node, int16_t index) {
    if (node != 1 || index != 12 || resume.joinable()) return;
    program.Signal(SIGSTOP);
    stalledAt = Clock::now();
    resume = std::thread([&program, stall] {
      std::this_thread::sleep_for(std::chrono::milliseconds(stall.resumeAfterMs));
      program.Signal(SIGCONT);
    });
  };
  model->Finish();
  const auto boxAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stalledAt).count();
  beforeWrite = nullptr;
  ASSERT_TRUE(resume.joinable()) << "the tenth write never came";
  resume.join();
  std::printf("stalled for %d ms: one box after %lld ms\n", stall.resumeAfterMs, static_cast<long long>(boxAfterMs));
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1231) << boxes.errors[0].second;
  EXPECT_FALSE(model->Ended());
  std::unique_ptr<Control> reader = CreateRmc7300Control();
  reader->PutSpecial(kSpecialConfigMode);
  const auto boards = [&] {
    reader->Connect(resource);
    const auto words = AllWords(*reader);
    reader->Disconnect();
    EXPECT_EQ(std::vector<uint16_t>(words[0].begin() + 15, words[0].begin() + 19),
              (std::vector<uint16_t>{0x0010, 0x7F00, 0x0020, 0x6A00}))
        << "node 1's calibration";
    return words;
  };
  if (lineFoundGone) {
    EXPECT_LT(boxAfterMs, stall.resumeAfterMs) << "the walk stopped while the line was gone";
    // Node 1's channel 1 was being cleared (all its writes went out before
    // or into the stall); nothing after reached any board.
    auto stopped = before;
    for (const auto& [word, value] : kCalibration) stopped[0][static_cast<size_t>(word)] = static_cast<uint16_t>(value);
    for (int word : {1, 35, 7, 8, 3, 4, 21, 22, 11, 12, 13, 14, 19, 20}) stopped[0][static_cast<size_t>(word)] = 0;
    EXPECT_EQ(boards(), stopped);
  }
  boxes.errors.clear();
  model->Finish();
  ASSERT_TRUE(model->Ended()) << boxes.errors[0].second;
  EXPECT_EQ(boards(), undisturbed);
}

INSTANTIATE_TEST_SUITE_P(Lines, StallDuringFinish,
                         ::testing::Values(Stall{Line::PtyLink, 11500}, Stall{Line::Tcp, 11500},
                                           Stall{Line::PtyLink, 20000}, Stall{Line::Tcp, 20000}),
                         [](const auto& param) {
                           return std::string(param.param.line == Line::Tcp ? "Tcp" : "PtyLink") + "_" +
                                  std::to_string(param.param.resumeAfterMs) + "ms";
                         });

// The simulator is killed while Finish writes node 2. A Finish while it is
// away fails to connect and says what to do; once it is back on the same
// link or port, as the same controller (it kept the words it took) or
// started afresh (the layout's words), the next Finish connects again and
// leaves the boards as one undisturbed Finish does, on the pseudo-terminal as
// on the socket.
TEST_P(SimLineTest, FinishAfterAKilledSimulatorIsBackConnectsAgain) {
  const auto undisturbed = Undisturbed(false, GetParam());
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "started afresh" : "the same controller");
    Start();
    Serve(sim::InProcess::Shared());
    const uint16_t port = server->Port();
    DeleteTwoModels(Resource(GetParam()), false);
    beforeWrite = [this](int16_t node, int16_t) {
      if (node == 2 && server) server.reset();
    };
    model->Finish();
    beforeWrite = nullptr;
    ASSERT_FALSE(server) << "node 2 was never written";
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0].second.find(FrmMainModel::kConnectAgainHint), std::string::npos) << boxes.errors[0].second;
    EXPECT_FALSE(model->Ended());

    model->Finish();
    ASSERT_EQ(boxes.errors.size(), 2u);
    EXPECT_EQ(boxes.errors[1].first, 1220);
    EXPECT_NE(boxes.errors[1].second.find(FrmMainModel::kConnectAgainHint), std::string::npos) << boxes.errors[1].second;

    std::shared_ptr<sim::Controller> back = restarted ? std::make_shared<sim::Controller>() : sim::InProcess::Shared();
    Serve(back, port);
    boxes.errors.clear();
    model->Finish();
    EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].first << " " << boxes.errors[0].second;
    EXPECT_TRUE(model->Ended());
    EXPECT_EQ(AllWords(*back), undisturbed);
  }
}

// A controller that answers node 2's first channel word 5 s late: Node
// Search waits for it (a channel word has the session's usual 10 s) and
// records the node with its models, on the pseudo-terminal as on the socket.
TEST_P(SimLineTest, NodeSearchWaitsForAChannelWordThatComes5sLate) {
  Serve(sim::InProcess::Shared());
  model->devNameText = Resource(GetParam());
  model->DeviceNext();
  beforeRead = [](int16_t node, int16_t index) {
    if (node == 2 && index == 1) Sim().InjectFault(sim::Fault::LateReply(std::chrono::milliseconds(5000), "[EEPR?"));
  };
  model->NodeSearchClick();
  beforeRead = nullptr;
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(dialogs.searchProgress, 16);
  EXPECT_EQ(model->Modules().cells[2][1], "Analog Type 1");
  model->ModulesNext();
  const ModelGrid& grid = model->Models().Grid();
  ASSERT_GE(grid.Rows(), 5);
  EXPECT_EQ(grid.rows[3][0], "[2]  Analog Type 1");
  EXPECT_EQ(grid.rows[3][2], "JOX60-1") << "the model of the late word";
  EXPECT_EQ(grid.rows[4][2], "JOX18-3N");
}

INSTANTIATE_TEST_SUITE_P(Lines, SimLineTest, ::testing::Values(Line::PtyLink, Line::Tcp),
                         [](const auto& param) { return std::string(param.param == Line::Tcp ? "Tcp" : "PtyLink"); });

}  // namespace
}  // namespace wizard
