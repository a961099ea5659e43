// The simulator enabled by RMC7300_SIM: "1" (set for this test by CTest) gives
// the built-in layout; a path loads that layout file; a bad file leaves the
// simulator off and says why. The variable is read once per process, so each
// variant runs in a fresh copy of this program (the InChild tests, which only
// run when started that way).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/in_process.h"
#include "visa/visa.h"
#include "visa_test_util.h"

extern char** environ;

using namespace visa_test;

namespace {

constexpr const char* kChildMark = "RMC_VISA_ENV_CHILD";

// Runs test InChild.<name> of this program in a new process with RMC7300_SIM = value.
bool RunChild(const std::string& name, const std::string& value) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=InChild." + name;
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("RMC7300_SIM=", 0) != 0) env.emplace_back(*e);
  env.push_back("RMC7300_SIM=" + value);
  env.push_back(std::string(kChildMark) + "=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string BoardOfNode(int node) {
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  if (viOpen(rm, "SIM0::USB::INSTR", VI_NO_LOCK, 0, &vi) < 0) return "not found";
  WriteText(vi, "[BOARD? " + std::to_string(node));
  std::string reply = ReadText(vi).text;
  viClose(rm);
  return reply;
}

std::filesystem::path TempFile(const char* stem, const char* content) {
  auto file = std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(getpid()));
  std::ofstream(file) << content;
  return file;
}

TEST(Environment, OneEnablesTheBuiltInLayout) {
  if (std::getenv(kChildMark)) GTEST_SKIP();
  ASSERT_STREQ(std::getenv("RMC7300_SIM"), "1");
  ViSession rm = VI_NULL;
  viOpenDefaultRM(&rm);
  ViUInt32 count = 0;
  char desc[256];
  EXPECT_EQ(viFindRsrc(rm, "SIM0::?*INSTR", nullptr, &count, desc), VI_SUCCESS);
  EXPECT_EQ(count, 3u);
  viClose(rm);
  EXPECT_EQ(BoardOfNode(9), "22\n");
}

// A program run with the simulator keeps no byte log: one that polls the status
// byte would grow it with every connect cycle for as long as it runs. A test
// that wants the log turns it on.
TEST(Environment, TheByteLogIsOffUnlessATestTurnsItOn) {
  if (std::getenv(kChildMark)) GTEST_SKIP();
  for (int cycle = 0; cycle < 20; ++cycle) {
    ViSession rm = VI_NULL, vi = VI_NULL;
    viOpenDefaultRM(&rm);
    ASSERT_EQ(viOpen(rm, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    WriteText(vi, "*IDN?");
    ReadText(vi);
    ViUInt16 stb = 0;
    viReadSTB(vi, &stb);
    viClose(rm);
  }
  sim::Controller& model = sim::InProcess::Controller();
  EXPECT_TRUE(model.Log().empty());
  EXPECT_TRUE(model.Messages().empty());
  model.SetLogging(true);
  EXPECT_EQ(BoardOfNode(9), "22\n");
  EXPECT_EQ(model.Messages(), (std::vector<std::string>{"[BOARD? 9"}));
  model.SetLogging(false);
  model.ClearLog();
}

TEST(Environment, PathLoadsThatLayout) {
  if (std::getenv(kChildMark)) GTEST_SKIP();
  auto file = TempFile("rmc-layout-", "board 12 code=0x23 channels=3\neeprom 12 1=35\n");
  EXPECT_TRUE(RunChild("LayoutFromFile", file.string()));
  std::filesystem::remove(file);
}

TEST(Environment, BadLayoutLeavesTheSimulatorOffWithTheReason) {
  if (std::getenv(kChildMark)) GTEST_SKIP();
  auto file = TempFile("rmc-bad-layout-", "board 40 code=1\n");
  EXPECT_TRUE(RunChild("BadLayout", file.string()));
  EXPECT_TRUE(RunChild("Off", "0"));
  std::filesystem::remove(file);
}

// ---- Run only as children of the tests above ---------------------------------------

class InChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv(kChildMark)) GTEST_SKIP() << "runs only when started by another test";
  }
};

TEST_F(InChild, LayoutFromFile) {
  EXPECT_EQ(BoardOfNode(12), "23\n");
  EXPECT_EQ(BoardOfNode(9), "00\n");
}

TEST_F(InChild, BadLayout) {
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  EXPECT_EQ(viOpen(rm, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
  EXPECT_NE(Describe(VI_ERROR_RSRC_NFOUND).find("layout line 1"), std::string::npos) << Describe(VI_ERROR_RSRC_NFOUND);
}

TEST_F(InChild, Off) { EXPECT_FALSE(sim::InProcess::Enabled()); }

}  // namespace
