// The node checker's scan through the real Rmc7300 control and ZelBase (created
// by ProgID through the COM runtime) against the in-process simulated
// controller with its default board layout, reached on each of its own
// resources and through a stand-in USB-TMC device; and the main job's script,
// which opens a program on the simulator program it starts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app_services/testing/com_environment.h"
#include "com/activation.h"
#include "com_services.h"
#include "fake_usbtmc.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "sim/layout.h"
#include "sim/server.h"
#include "visa/visa.h"

namespace nodechecker {
namespace {

using testing::FakeBoxes;
using testing::FakeDevName;
using testing::FakePump;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new apps::testing::ComEnvironment);

// Records the time-outs set on the control's session and sets them.
class RecordingTimeout : public SessionTimeout {
 public:
  void Set(int32_t session, uint32_t ms) override {
    calls.push_back(ms);
    real.Set(session, ms);
  }
  VisaSessionTimeout real;
  std::vector<uint32_t> calls;
};

constexpr const char* kDefaultLayoutInfo =
    "Total\r\n"
    "  Board Type          \tNumber(s)\r\n"
    "  --------------------------------\r\n"
    "  Analog Type 1       \t2\r\n"
    "  Analog Type 2       \t1\r\n"
    "  Digital D17         \t1\r\n"
    "  Digital D33         \t1\r\n"
    "  Digital D34         \t1\r\n"
    "  Digital D35         \t1\r\n"
    "  Lon Quad 548        \t1\r\n"
    "\r\n"
    "HashCode=CCC0CFFEF";

class SimScanTest : public ::testing::Test {
 protected:
  void SetUp() override { StartSim(sim::Layout::Default()); }
  void TearDown() override {
    model.reset();
    sim::InProcess::Disable();
  }

  void StartSim(sim::Layout layout) {
    sim::InProcess::Enable(std::move(layout));
    FrmMainModel::Services s;
    s.createCatalogue = CreateZelBaseCatalogue;
    s.createControl = CreateRmc7300Control;
    s.timeout = &timeout;
    s.boxes = &boxes;
    s.devName = &devName;
    s.pump = &pump;
    s.setClipboard = [this](const std::string& text) { clipboard = text; };
    s.formatDate = [](auto) { return std::string("date"); };
    model = std::make_unique<FrmMainModel>(std::move(s));
    ASSERT_TRUE(model->Load(9510));
    ASSERT_TRUE(boxes.errors.empty());
  }
  static sim::Controller& Sim() { return sim::InProcess::Controller(); }
  const Node& NodeAt(int address) const { return model->Grid()->GetNode(address - 1); }
  // The messages the controller received from the first board query of `node` to the next node's.
  static std::vector<std::string> MessagesOfNode(int node) {
    const auto messages = Sim().Messages();
    const std::string first = "[BOARD? " + std::to_string(node);
    const std::string next = "[BOARD? " + std::to_string(node + 1);
    auto begin = std::find(messages.begin(), messages.end(), first);
    auto end = std::find(begin, messages.end(), next);
    return {begin, end};
  }

  RecordingTimeout timeout;
  FakeBoxes boxes;
  FakeDevName devName;
  FakePump pump;
  std::string clipboard;
  std::unique_ptr<FrmMainModel> model;
};

// The controller as a USB-TMC device (the VISA layer's USB-TMC transport on a
// stand-in for the kernel's device).
constexpr const char* kUsbTmcResource = "USB0::0xF1E2::0x7330::RMC-0012345::INSTR";

class SimScanPerResource : public SimScanTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SimScanTest::SetUp();
    ASSERT_EQ(usb.Plug({0xF1E2, 0x7330, "RMC-0012345", 0}), kUsbTmcResource);
  }
  fake_usbtmc::Bus usb;
};

TEST_P(SimScanPerResource, DefaultLayoutGivesEveryBoardKind) {
  devName.name = GetParam();
  model->StartSearch();
  EXPECT_TRUE(boxes.errors.empty()) << (boxes.errors.empty() ? "" : boxes.errors[0].second);
  EXPECT_EQ(model->State().statusText, "END");
  EXPECT_EQ(model->State().infoText, kDefaultLayoutInfo);
  EXPECT_EQ(NodeAt(1).ChModelName(0), "JOX18-3");
  EXPECT_EQ(NodeAt(2).ChModelName(1), "JOX18-3N");
  EXPECT_EQ(NodeAt(3).ChModelName(1), "ELK60-30");
  EXPECT_EQ(NodeAt(4).OptionTypeName(), "-");
  EXPECT_EQ(NodeAt(7).ChModelName(3), "DGX60-3");
  EXPECT_EQ(NodeAt(8).NumCh(), 3);
  EXPECT_EQ(NodeAt(9).OptionTypeName(), "Lon Quad 548");
  EXPECT_EQ(NodeAt(9).ChModelName(3), "LNX48-2");
  EXPECT_EQ(model->Grid()->Content().Rows(), 1 + 2 * 36 + 2 + 2 + 1 + 2);
  if (std::string(GetParam()) == kUsbTmcResource) {
    const auto log = Sim().Log();
    ASSERT_FALSE(log.empty());
    const std::string link = usb.LinkName(kUsbTmcResource);
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [&link](const sim::LogEntry& e) { return e.link == link; }));
  }
}

const char* const kInterfaceNames[] = {"Gpib", "Serial", "Usb", "UsbTmc"};
INSTANTIATE_TEST_SUITE_P(Interfaces, SimScanPerResource,
                         ::testing::Values("SIM0::GPIB::INSTR", "SIM0::ASRL::INSTR", "SIM0::USB::INSTR", kUsbTmcResource),
                         [](const auto& param_info) { return std::string(kInterfaceNames[param_info.index]); });

TEST_F(SimScanTest, BoardsAreQueriedWithTheCommandsOfTheControl) {
  model->StartSearch();
  const auto messages = Sim().Messages();
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[0], "HEAD 0");  // Connect
  EXPECT_EQ(messages[1], "*IDN?");
  EXPECT_EQ(messages[2], "*RST");    // Initialize
  EXPECT_EQ(MessagesOfNode(1), (std::vector<std::string>{"[BOARD? 1", "[NODE 1", "[EEPR? 1,2", "[NODE 1", "[EEPR? 2,2"}));
  EXPECT_EQ(MessagesOfNode(4), (std::vector<std::string>{"[BOARD? 4"}));
  EXPECT_EQ(MessagesOfNode(6), (std::vector<std::string>{"[BOARD? 6", "[NODE 6", "[EEPR? 1,2"}));
  EXPECT_EQ(messages.back(), "[BOARD? 36");
  // Configuration mode: no module read its identification or selected a channel.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const std::string& m) { return m.starts_with("REM"); }), 0);
}

TEST_F(SimScanTest, SessionTimeOutIsShortOnlyAroundEachBoardReply) {
  std::vector<ViUInt32> between;
  pump.action = [&](int) {
    const int32_t session = model->Scanner()->RMC().HVisa();
    if (session == -1) return;  // not connected yet
    ViUInt32 value = 0;
    viGetAttribute(static_cast<ViSession>(session), VI_ATTR_TMO_VALUE, &value);
    between.push_back(value);
  };
  model->StartSearch();
  ASSERT_EQ(timeout.calls.size(), 2u * 36u);
  for (size_t i = 0; i < timeout.calls.size(); ++i) EXPECT_EQ(timeout.calls[i], i % 2 == 0 ? 3000u : 10000u);
  EXPECT_EQ(between.size(), 2u * 36u + 1u);
  EXPECT_TRUE(std::all_of(between.begin(), between.end(), [](ViUInt32 v) { return v == 10000; }));
}

TEST_F(SimScanTest, LateBoardReplyCountsAsNoBoardAndLaterNodesKeepTheirOwn) {
  Sim().InjectFault(sim::Fault::LateReply(std::chrono::milliseconds(4000), "[BOARD? 2"));
  model->StartSearch();
  EXPECT_EQ(NodeAt(2).OptionType(), 0);
  EXPECT_EQ(NodeAt(3).OptionTypeName(), "Analog Type 2");
  EXPECT_EQ(NodeAt(5).OptionTypeName(), "Digital D17");
  EXPECT_TRUE(model->State().infoText.ends_with("HashCode=C0C0CFFEF"));
  EXPECT_EQ(timeout.calls.back(), 10000u);
}

TEST_F(SimScanTest, ControllerErrorOnABoardQueryIsShownAsNothing) {
  StartSim(sim::Layout::Parse(std::string(sim::Layout::DefaultText()) + "board 10 error=16\nboard 11 error=3\n"));
  model->StartSearch();
  EXPECT_EQ(NodeAt(10).OptionType(), -16);
  EXPECT_EQ(NodeAt(11).OptionType(), -3);
  EXPECT_EQ(NodeAt(11).OptionTypeName(), "Nothing");
  EXPECT_TRUE(model->State().infoText.ends_with("HashCode=CCC0CFFEF"));
}

TEST_F(SimScanTest, LostLinkDuringTheScanIsReportedAndTheScanIsClosed) {
  Sim().InjectFault(sim::Fault::DropLink("[EEPR? 2,2"));
  model->StartSearch();
  ASSERT_FALSE(boxes.errors.empty());
  EXPECT_EQ(boxes.errors[0].first, 1230);
  EXPECT_EQ(model->State().statusText, "Cancelled");
  EXPECT_FALSE(model->State().progress.visible);
  EXPECT_FALSE(model->SearchInProgress());
  Sim().RestoreLink();
}

// The real serial and socket code paths: the model served on a pseudo-terminal
// and a TCP port of 127.0.0.1.
class ServedScanTest : public SimScanTest {
 protected:
  std::shared_ptr<sim::Controller> served = std::make_shared<sim::Controller>();
  sim::Server server{served, [] {
                       sim::ServerOptions options;
                       options.tcp = true;
                       return options;
                     }()};
};

TEST_F(ServedScanTest, ScanOverThePseudoTerminalAndTheTcpPort) {
  for (const std::string& resource : {server.SerialResource(), server.TcpResource()}) {
    devName.name = resource;
    model->StartSearch();
    EXPECT_TRUE(boxes.errors.empty()) << resource << ": " << (boxes.errors.empty() ? "" : boxes.errors[0].second);
    EXPECT_EQ(model->State().statusText, "END") << resource;
    EXPECT_EQ(model->State().infoText, kDefaultLayoutInfo) << resource;
  }
}

// A controller that stops answering at node 3 (the connection stays up, or the
// pty takes the bytes and nothing comes back): node 3's query and the catch-up
// before node 4 each wait out the 3 s time-out, then the scan ends with the
// time-out error instead of waiting 3 s at each of the remaining nodes.
TEST_F(ServedScanTest, ControllerFallingSilentEndsTheScanWithinTwoTimeOuts) {
  struct Case { std::string resource; sim::Fault fault; };
  for (const Case& c : {Case{server.TcpResource(), sim::Fault::Silence("[BOARD? 3")},
                        Case{server.SerialResource(), sim::Fault::DropLink("[BOARD? 3")}}) {
    served->RestoreLink();
    served->InjectFault(c.fault);
    boxes.errors.clear();
    devName.name = c.resource;
    const auto start = std::chrono::steady_clock::now();
    model->StartSearch();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(9)) << c.resource;
    ASSERT_EQ(boxes.errors.size(), 1u) << c.resource;
    EXPECT_EQ(boxes.errors[0].first, 1231) << c.resource;
    EXPECT_NE(boxes.errors[0].second.find(c.resource), std::string::npos) << boxes.errors[0].second;
    EXPECT_EQ(model->State().statusText, "Cancelled") << c.resource;
    EXPECT_EQ(NodeAt(3).OptionType(), 0) << c.resource;
    EXPECT_FALSE(model->SearchInProgress());
  }
  served->RestoreLink();
}

// A board reply that runs on past the read buffer is no board code (it read
// as a phantom board before) and takes nothing from the nodes after it.
TEST_F(ServedScanTest, OversizedReplyIsNoBoardAndLaterNodesKeepTheirOwn) {
  served->InjectFault(sim::Fault::Oversized(1 << 20, "[BOARD? 4"));
  devName.name = server.TcpResource();
  model->StartSearch();
  EXPECT_TRUE(boxes.errors.empty()) << (boxes.errors.empty() ? "" : boxes.errors[0].second);
  EXPECT_EQ(NodeAt(4).OptionType(), 0);
  EXPECT_EQ(model->State().infoText, kDefaultLayoutInfo);
}

TEST_F(SimScanTest, WrongResourceNamesItInTheStatus) {
  devName.name = "GPIB7::99::INSTR";
  model->StartSearch();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1220);
  EXPECT_EQ(model->State().statusText, "Can't connect a device \"GPIB7::99::INSTR\"");
  EXPECT_TRUE(model->State().commands.mnuNodeSearch);
}

TEST_F(SimScanTest, ReportOfTheDefaultLayout) {
  model->ToggleViewAll();  // only nodes with a board
  model->StartSearch();
  model->Copy();
  EXPECT_NE(clipboard.find("9           \tLon Quad 548        \t1      \tLNX48-2\r\n"
                           "            \t                    \t2      \tLNX48-2\r\n"),
            std::string::npos)
      << clipboard;
  EXPECT_EQ(clipboard.find("\r\n4    "), std::string::npos);
  EXPECT_TRUE(clipboard.ends_with(kDefaultLayoutInfo));
}

// ---------------------------------------------------------------- the main job

// scripts/run-on-sim.sh, as scripts/run.sh runs it, on a build tree of its own
// (the real programs, a fresh state root). The "program" it opens is the
// DevName tool, which shows what a utility program would find stored.
class MainJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* buildDir = std::getenv("RMC7300_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    tree_ = std::filesystem::temp_directory_path() / ("rmc-main-job-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tree_ / "state");
    std::filesystem::create_directory_symlink(std::filesystem::path(buildDir) / "bin", tree_ / "bin");
  }
  void TearDown() override { std::filesystem::remove_all(tree_); }

  // Runs a command line and gives its output; `status` gets its exit status.
  static std::string Output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int result = ::pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
  }
  std::string DevNameTool(const std::string& arguments, int* status = nullptr) const {
    return Output("RMC7300_ROOT='" + (tree_ / "state").string() + "' '" + (tree_ / "bin" / "wrmc-devname").string() +
                      "' " + arguments,
                  status);
  }
  std::string RunOnSim(const std::string& programAndArguments, int* status) const {
    return Output("QT_QPA_PLATFORM=offscreen '" RMC_SOURCE_DIR "/scripts/run-on-sim.sh' '" + tree_.string() +
                      "' wrmc-devname " + programAndArguments + " 2>&1",
                  status);
  }
  std::string SimResource() const { return "ASRL" + (tree_ / "state" / "run" / "rmc7300-sim").string() + "::INSTR"; }

  std::filesystem::path tree_;
};

TEST_F(MainJobTest, OpensOnTheSimulatorItStartsAndGivesTheUsersDevNameBack) {
  struct Case {
    const char* stored;    // before the run; nullptr: none
    const char* program;   // what the program does
    const char* seen;      // the DevName it finds; "sim": the simulator's resource
    const char* after;     // stored after the run; nullptr: none
  };
  const Case cases[] = {
      {nullptr, "get", "sim", nullptr},
      {"GPIB0::5::INSTR", "get", "sim", "GPIB0::5::INSTR"},
      // The user chose another resource in Options during the run: it is kept.
      {"GPIB0::5::INSTR", "set TCPIP0::10.0.0.9::INSTR", nullptr, "TCPIP0::10.0.0.9::INSTR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " / " + c.program);
    if (c.stored) DevNameTool(std::string("set ") + c.stored);
    else DevNameTool("unset");
    int status = -1;
    const std::string out = RunOnSim(c.program, &status);
    EXPECT_EQ(status, 0) << out;
    if (c.seen) {
      EXPECT_NE(out.find("\n" + SimResource() + "\n"), std::string::npos) << out;
    }
    int getStatus = -1;
    const std::string after = DevNameTool("get", &getStatus);
    if (c.after) {
      EXPECT_EQ(after, std::string(c.after) + "\n");
    } else {
      EXPECT_EQ(getStatus, 1) << after;  // none stored
    }
    // The simulator has ended and withdrawn its resources.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree_ / "state" / "run" / "rmc7300-sim")));
  }
}

}  // namespace
}  // namespace nodechecker
