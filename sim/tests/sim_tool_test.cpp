// The rmc7300-sim program: it prints the resources to open, answers on both,
// keeps a stable link to its pty, presses the service button on SIGUSR1,
// paces the wire when throttled and ends cleanly on SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "os/testing/scoped_state_root.h"
#include "sim/announcement.h"
#include "sim/testing/sim_program.h"
#include "visa/visa.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using sim::testing::SimProgram;

struct Visa {
  Visa() { viOpenDefaultRM(&rm); }
  ~Visa() { viClose(rm); }
  ViSession Open(const std::string& name) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, name.c_str(), VI_NO_LOCK, 2000, &vi), VI_SUCCESS) << name;
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    return vi;
  }
  static std::string Query(ViSession vi, const std::string& command) {
    ViUInt32 n = 0;
    viWrite(vi, reinterpret_cast<ViConstBuf>(command.data()), static_cast<ViUInt32>(command.size()), &n);
    char buf[512];
    viRead(vi, reinterpret_cast<ViBuf>(buf), sizeof buf, &n);
    return std::string(buf, n);
  }
  ViSession rm = VI_NULL;
};

TEST(Tool, ServesPtyAndTcpUntilTerminated) {
  fs::path link = fs::temp_directory_path() / ("rmc-sim-test-" + std::to_string(getpid()));
  SimProgram tool({"--port", "0", "--link", link.string()});
  std::string serial = tool.Line();
  std::string tcp = tool.Line();
  ASSERT_EQ(serial.rfind("ASRL/dev/", 0), 0u) << serial;
  ASSERT_EQ(tcp.rfind("TCPIP0::127.0.0.1::", 0), 0u) << tcp;
  EXPECT_TRUE(fs::is_symlink(link));

  Visa visa;
  ViSession overPty = visa.Open(serial);
  ViSession overLink = visa.Open("ASRL" + link.string() + "::INSTR");
  ViSession overTcp = visa.Open(tcp);
  EXPECT_EQ(Visa::Query(overPty, "*IDN?\n"), "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
  EXPECT_EQ(Visa::Query(overTcp, "UNMASK 4;UNMASK?\n"), "4\n");
  EXPECT_EQ(Visa::Query(overLink, "UNMASK?\n"), "4\n");  // one model behind both

  // SIGUSR1 is the service button.
  EXPECT_EQ(Visa::Query(overTcp, "NASSIGN 30;*STB?\n"), "0\n");
  tool.Signal(SIGUSR1);
  std::string stb;
  for (int i = 0; i < 50 && stb != "16\n"; ++i, std::this_thread::sleep_for(100ms)) stb = Visa::Query(overTcp, "*STB?\n");
  EXPECT_EQ(stb, "16\n");
  EXPECT_EQ(Visa::Query(overTcp, "[BOARD? 30\n"), "01\n");

  tool.Signal(SIGTERM);
  EXPECT_EQ(tool.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// Every resource viFindRsrc lists for `expression`.
std::vector<std::string> Find(const char* expression) {
  Visa visa;
  ViFindList list = VI_NULL;
  ViUInt32 count = 0;
  char descriptor[256] = {};
  std::vector<std::string> found;
  if (viFindRsrc(visa.rm, expression, &list, &count, descriptor) < VI_SUCCESS) return found;
  found.push_back(descriptor);
  for (ViUInt32 i = 1; i < count && viFindNext(list, descriptor) >= VI_SUCCESS; ++i) found.push_back(descriptor);
  viClose(list);
  return found;
}

bool Lists(const std::vector<std::string>& found, const std::string& resource) {
  return std::find(found.begin(), found.end(), resource) != found.end();
}

TEST(Tool, ResourceSearchListsTheResourcesOfRunningSimulatorsOnly) {
  os::testing::ScopedStateRoot root;
  const std::string link = (root.Path() / "sim-link").string();
  SimProgram tool({"--port", "0", "--link", link});
  const std::string serial = tool.Line();
  const std::string tcp = tool.Line();
  ASSERT_FALSE(tcp.empty());
  const auto instruments = Find("?*INSTR");
  EXPECT_TRUE(Lists(instruments, serial));
  EXPECT_TRUE(Lists(instruments, "ASRL" + link + "::INSTR"));
  EXPECT_FALSE(Lists(instruments, tcp));  // a socket resource is no INSTR
  EXPECT_TRUE(Lists(Find("TCPIP?*"), tcp));

  // One that was killed leaves its file behind; it is not listed.
  SimProgram killed({"--no-pty", "--port", "0"});
  const std::string killedTcp = killed.Line();
  ASSERT_TRUE(Lists(Find("?*SOCKET"), killedTcp));
  killed.Signal(SIGKILL);
  killed.Wait();
  EXPECT_FALSE(Lists(Find("?*SOCKET"), killedTcp));
  EXPECT_TRUE(Lists(Find("?*SOCKET"), tcp));

  // One that ends normally withdraws its resources.
  tool.Signal(SIGTERM);
  EXPECT_EQ(tool.Wait(), 0);
  const auto after = Find("?*");
  EXPECT_FALSE(Lists(after, serial));
  EXPECT_FALSE(Lists(after, tcp));
}

TEST(Announcement, IgnoresFilesOfOtherProcessesAndDamagedFiles) {
  os::testing::ScopedStateRoot root;
  const fs::path folder = sim::AnnouncementFolder(root.Path());
  {
    sim::Announcement mine(folder, {"ASRL/dev/pts/77::INSTR"});
    EXPECT_EQ(sim::AnnouncedResources(folder), (std::vector<std::string>{"ASRL/dev/pts/77::INSTR"}));
    // The same process id with another start time is another process.
    std::ofstream(folder / "1.resources") << "rmc7300-sim 1 1\nASRL/dev/pts/1::INSTR\n";
    std::ofstream(folder / "2.resources") << "garbage\nASRL/dev/pts/2::INSTR\n";
    std::ofstream(folder / "3.resources");
    EXPECT_EQ(sim::AnnouncedResources(folder), (std::vector<std::string>{"ASRL/dev/pts/77::INSTR"}));
  }
  EXPECT_TRUE(sim::AnnouncedResources(folder).empty());
  EXPECT_TRUE(sim::AnnouncedResources(root.Path() / "missing").empty());
}

// Links planted where the announcement is written are never followed: the file
// they point at keeps its content, and the announcement is still made. A link
// or another user's folder in the announcement folder's place is refused.
TEST(Announcement, FollowsNoPlantedLink) {
  os::testing::ScopedStateRoot root;
  os::testing::ScopedStateRoot elsewhere;
  const fs::path folder = sim::AnnouncementFolder(root.Path());
  fs::create_directories(folder);
  const fs::path victim = elsewhere.Path() / "victim";
  std::ofstream(victim) << "the victim's own text";
  const std::string pid = std::to_string(::getpid());
  fs::create_symlink(victim, folder / (pid + ".tmp"));
  fs::create_symlink(victim, folder / (pid + ".resources"));
  {
    sim::Announcement mine(folder, {"ASRL/dev/pts/77::INSTR"});
    EXPECT_EQ(sim::AnnouncedResources(folder), (std::vector<std::string>{"ASRL/dev/pts/77::INSTR"}));
  }
  std::ifstream in(victim);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "the victim's own text");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim)));

  const fs::path linked = root.Path() / "linked";
  fs::create_directory_symlink(elsewhere.Path(), linked);
  EXPECT_THROW(sim::Announcement(linked, {"ASRL/dev/pts/78::INSTR"}), std::runtime_error);
  EXPECT_FALSE(fs::exists(elsewhere.Path() / (pid + ".resources")));
  if (::geteuid() == 0) {  // root can hand the folder to another user
    ASSERT_EQ(::chown(folder.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_THROW(sim::Announcement(folder, {"ASRL/dev/pts/79::INSTR"}), std::runtime_error);
  }
}

// Throttled, every byte each way takes its 10 bit times at 19200 baud: neither
// a long message nor a run of short exchanges (where a pause used to let a
// burst through) beats the wire, whatever the load.
TEST(Tool, ThrottleNeverBeatsTheWire) {
  SimProgram tool({"--throttle"});
  std::string serial = tool.Line();
  Visa visa;
  ViSession vi = visa.Open(serial);
  auto wireTime = [](size_t bytes) { return std::chrono::microseconds(bytes * 10'000'000 / 19200); };

  std::string idn = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05";
  std::string query = "HEAD 0;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n";
  std::string expected = idn;
  for (int i = 1; i < 8; ++i) expected += ";" + idn;
  expected += "\n";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Visa::Query(vi, query), expected);
  EXPECT_GE(std::chrono::steady_clock::now() - start, wireTime(query.size() + expected.size()));

  constexpr int kShort = 30;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kShort; ++i) {
    ASSERT_EQ(Visa::Query(vi, "*STB?\n"), "0\n");
    std::this_thread::sleep_for(1ms);  // an idle line between exchanges
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, wireTime(kShort * 8) + kShort * 1ms);
}

TEST(Tool, RefusesBadArguments) {
  EXPECT_EQ(SimProgram({"--port", "70000"}).Wait(), 2);
  EXPECT_EQ(SimProgram({"--no-pty"}).Wait(), 2);
  EXPECT_EQ(SimProgram({"--frobnicate"}).Wait(), 2);
  fs::path bad = fs::temp_directory_path() / ("rmc-sim-bad-layout-" + std::to_string(getpid()));
  std::ofstream(bad) << "board 99 code=1\n";
  EXPECT_EQ(SimProgram({"--layout", bad.string()}).Wait(), 1);
  fs::remove(bad);
}

TEST(Tool, NeverReplacesAFileWithItsLink) {
  fs::path file = fs::temp_directory_path() / ("rmc-sim-keep-" + std::to_string(getpid()));
  std::ofstream(file) << "keep me";
  EXPECT_EQ(SimProgram({"--link", file.string()}).Wait(), 1);
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  fs::remove(file);
}

}  // namespace
