// The ivi-config tool end to end: the real program on a temporary state root,
// checked through its output and through the store it leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"
#include "store_test_support.h"
#include "unknown_content.h"

namespace ivi::config::testing {
namespace {

struct Result {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs the tool with `args` (no shell) and collects what it prints.
Result RunTool(const std::vector<std::string>& args) {
  // stdout and stderr share one pipe, so the output holds both streams interleaved in the order
  // the tool wrote them, and a test can match an error message without knowing which stream
  // carried it.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  // The tool's path serves both as the program that execv runs and as its argv[0].
  std::vector<std::string> argv = {IVI_CONFIG_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // raw points into the strings of argv, which must stay unchanged until execv; the trailing null
  // ends the list as execv requires.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  // The child points stdout and stderr at the pipe and closes both original descriptors, so that
  // the only write end left in the child is the tool's own; _exit with 127 runs only when execv
  // fails.
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::alarm(30);  // a tool that hangs ends (the alarm outlives exec) and fails its test
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent closed its write end above, so read returns 0 once the tool and its descriptors are
  // gone; draining the pipe before waitpid means a tool whose output fills the pipe is not left
  // blocked while the parent waits for it.
  Result result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool ended by a signal, such as the alarm's, yields -1, a status that no test expects.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ToolTest : public ::testing::Test {
 protected:
  // Reads the store back in the test's own process, through the same server the tool uses; a
  // failed read fails the test with the server's description but still returns the store object.
  com::ComPtr<IIviConfigStore> ReadStore() {
    auto store = Create<IIviConfigStore>(kProgIdConfigStore);
    EXPECT_EQ(store->Deserialize(""), S_OK) << com::TakeErrorDescription();
    return store;
  }
  // Asks a fresh store object for its master location, the file that the tool reads and writes
  // under this test's state root.
  std::string MasterFile() {
    auto store = Create<IIviConfigStore>(kProgIdConfigStore);
    std::string location;
    store->get_MasterLocation(&location);
    return location;
  }

  // root_ is declared before co_, so the state root exists before COM is initialised and is torn
  // down only after COM is uninitialised.
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize co_;
};

// One store goes through a whole cycle: an add with every kind of argument, a list, a clashing
// add, a remove by another spelling, and a second remove.
TEST_F(ToolTest, AddListAndRemoveALogicalName) {
  // A store that the driver's registration has already filled.
  {
    // Registers the software module in the store file first, so the add below links the session to
    // it and prints no note about an unregistered module.
    auto store = Create<IIviConfigStore>(kProgIdConfigStore);
    auto module = Create<IIviSoftwareModule>(kProgIdSoftwareModule);
    module->put_Name("Vandrel7300");
    com::ComPtr<IIviSoftwareModuleCollection> modules;
    store->get_SoftwareModules(modules.Put());
    ASSERT_EQ(modules->Add(module.Get()), S_OK);
    ASSERT_EQ(store->Serialize(""), S_OK);
  }

  // cache=0 checks that option names ignore case and that 0 means false; with no --session the
  // session name defaults to the logical name, so the asset and the session are both called
  // MyBench.
  Result added = RunTool({"add", "MyBench", "--resource", "TCPIP0::127.0.0.1::5025::SOCKET", "--option",
                          "Simulate=true,cache=0", "--option", "RangeCheck=FALSE", "--driver-setup", "HashCode:FFFF",
                          "--virtual", "Out[1-2]=N1!C[3]", "--virtual", "Aux=N2!C1", "--description", "the bench"});
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_EQ(added.output, "");
  // Out[1-2]=N1!C[3] becomes one range named Range from 1 to 2 starting at physical index 3, while
  // Aux, without brackets, gets no range at all.
  EXPECT_EQ(Dump(ReadStore().Get()),
            "module \"Vandrel7300\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
            "asset \"MyBench\" \"\" \"TCPIP0::127.0.0.1::5025::SOCKET\"\n"
            "session \"MyBench\" \"\" module=\"Vandrel7300\" asset=\"MyBench\" rangeCheck=false "
            "queryInstrStatus=false cache=false simulate=true recordCoercions=false interchangeCheck=false "
            "setup=\"HashCode:FFFF\"\n"
            "  virtual \"Out\" -> \"N1!C\"\n"
            "    range \"Range\" 1..2 from 3\n"
            "  virtual \"Aux\" -> \"N2!C1\"\n"
            "logical \"MyBench\" \"the bench\" session=\"MyBench\"\n");

  // List prints every virtual name back in the syntax that --virtual takes, so the add's own
  // arguments appear again in its output.
  Result listed = RunTool({"list"});
  ASSERT_EQ(listed.status, 0) << listed.output;
  for (const char* part : {"Vandrel7300 (0 physical names)", "  MyBench\n", "session      MyBench\n    module       Vandrel7300\n",
                           "resource     TCPIP0::127.0.0.1::5025::SOCKET", "Simulate=true",
                           "virtual      Out[1-2]=N1!C[3]", "virtual      Aux=N2!C1"}) {
    EXPECT_NE(listed.output.find(part), std::string::npos) << part << "\n" << listed.output;
  }

  // The name differs only in case, yet the add fails with status 1, so the test expects the
  // store's lookup by name to ignore case.
  Result again = RunTool({"add", "mybench", "--resource", "ASRL1::INSTR"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("exists already"), std::string::npos) << again.output;

  // Removing by a third spelling relies on that same lookup; since nothing else uses the session
  // or the asset, both go with the logical name.
  Result removed = RunTool({"remove", "MYBENCH"});
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_EQ(Dump(ReadStore().Get()), "module \"Vandrel7300\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n")
      << "the session and the hardware asset went with the logical name";

  // A second remove finds nothing and fails with status 1, not the usage status 2.
  Result missing = RunTool({"remove", "MyBench"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no logical name \"MyBench\""), std::string::npos) << missing.output;
}

// Each argument error exits with status 2 and its own message, and is found before the store is
// ever opened.
TEST_F(ToolTest, BadArgumentsChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "no command"},
      {{"frob"}, 2, "unknown command"},
      {{"add", "X"}, 2, "needs --resource"},
      {{"add", "X", "--resource", "ASRL1::INSTR", "--option", "Timeout=10"}, 2, "unknown option \"Timeout\""},
      {{"add", "X", "--resource", "ASRL1::INSTR", "--option", "Simulate=yes"}, 2, "true or false"},
      {{"add", "X", "--resource", "ASRL1::INSTR", "--virtual", "Out"}, 2, "<name>=<physical name>"},
      {{"add", "X", "--resource", "ASRL1::INSTR", "--virtual", "Out[1]=N1!C"}, 2, "<min>-<max>"},
      {{"remove"}, 2, "one logical name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result result = RunTool(c.args);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
  // Checked once after every case has run, so this shows that no case, however far its parsing
  // got, created the master file.
  EXPECT_FALSE(std::filesystem::exists(MasterFile())) << "no store was written";
}

// A store that is not well-formed, or whose known parts are malformed, is
// refused whatever unknown content it holds, and left as it is.
TEST_F(ToolTest, MalformedStoreIsReportedWithFileAndLineAndNotRewritten) {
  struct Case {
    const char* what;
    std::string text;
    int line;
  };
  const std::string head = "<?xml version=\"1.0\"?>\n<IviConfigStore vendorExtra=\"x\">\n  <Vendor/>\n";
  const Case cases[] = {
      {"not well-formed", "<?xml version=\"1.0\"?>\n<IviConfigStore>\n  <LogicalNames>\n"
                          "    <LogicalName name=\"a\" session=\"s\">\n  </LogicalNames>\n</IviConfigStore>\n",
       5},
      {"not well-formed inside an unknown element",
       head + "  <LogicalNames>\n    <LogicalName name=\"a\"/>\n    <Vendor><Open></Vendor>\n  </LogicalNames>\n"
              "</IviConfigStore>\n",
       6},
      {"a known attribute malformed beside unknown ones",
       head + "  <DriverSessions>\n    <DriverSession name=\"a\" note=\"n\" simulate=\"maybe\"/>\n"
              "  </DriverSessions>\n</IviConfigStore>\n",
       5},
      {"text in a collection beside unknown elements",
       head + "  <LogicalNames>\n    <Vendor/>text</LogicalNames>\n</IviConfigStore>\n", 5},
  };
  // Every command, even list, which only reads, must fail with status 1, report the problem as
  // path:line: and leave the file byte for byte as it was written.
  for (const Case& c : cases) {
    os::testing::WriteText(MasterFile(), c.text);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list"}, {"add", "X", "--resource", "ASRL1::INSTR"}, {"remove", "a"}}) {
      SCOPED_TRACE(std::string(c.what) + ": " + args.front());
      Result result = RunTool(args);
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find(MasterFile() + ":" + std::to_string(c.line) + ": "), std::string::npos)
          << result.output;
      EXPECT_EQ(os::testing::ReadText(MasterFile()), c.text);
    }
  }
}

// Attributes and elements the tool does not know stay where they stood
// through an add and a remove; what the tool adds carries none.
TEST_F(ToolTest, AddAndRemoveKeepUnknownContent) {
  os::testing::WriteText(MasterFile(), kStoreWithUnknownContent);
  // X is new, so the add gives it its own session and hardware asset, both also named X.
  Result added = RunTool({"add", "X", "--resource", "ASRL1::INSTR"});
  ASSERT_EQ(added.status, 0) << added.output;
  const std::string afterAdd = os::testing::ReadText(MasterFile());
  ExpectParts(afterAdd, kKeptParts);
  ExpectParts(afterAdd, kRemovableParts);
  // The new logical name must carry exactly three attributes and no child, so nothing unknown is
  // copied into it from its neighbours.
  ExpectOnlyKnownContent(afterAdd, "/IviConfigStore/LogicalNames/LogicalName[@name='X']", 3);

  // Removing X takes its session and asset, which share that name, so no element named X may
  // remain; Bench stays, so its removable parts must still stand.
  Result removed = RunTool({"remove", "X"});
  ASSERT_EQ(removed.status, 0) << removed.output;
  const std::string afterRemove = os::testing::ReadText(MasterFile());
  ExpectParts(afterRemove, kKeptParts);
  ExpectParts(afterRemove, kRemovableParts);
  EXPECT_TRUE(ParseXml(afterRemove).select_nodes("//*[@name='X']").empty()) << afterRemove;
}

// Writers that run at once lose nothing: each holds the store's lock from its
// read to its write.
TEST_F(ToolTest, ConcurrentAddsLoseNoLogicalName) {
  // Eight processes each add twenty names, 8 × 20 = 160 in all; every name is unique, so no add
  // can fail by a clash, and any missing name means a lost write.
  constexpr int kWriters = 8;
  constexpr int kNamesEach = 20;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child runs its adds one after another and leaves through _exit, so it never returns into
    // the test framework or runs the destructors of the fixture it shares with the parent.
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kNamesEach; ++i) {
        const std::string name = "W" + std::to_string(w) + "N" + std::to_string(i);
        const Result added = RunTool({"add", name, "--resource", "ASRL1::INSTR"});
        if (added.status != 0) {
          // Failures are printed here because the parent sees only the child's exit status.
          std::fprintf(stderr, "%s: %s\n", name.c_str(), added.output.c_str());
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's add failed";
  }
  // Read only after every writer has exited, so the count must be the full 160.
  auto store = ReadStore();
  com::ComPtr<IIviLogicalNameCollection> names;
  ASSERT_EQ(store->get_LogicalNames(names.Put()), S_OK);
  EXPECT_EQ(detail::CountOf(names.Get()), kWriters * kNamesEach);
}

// A store that is no regular file is refused at once, naming the file, and
// left as it is: the tool neither hangs on a FIFO nor reads /dev/zero on end.
TEST_F(ToolTest, StoreThatIsNoRegularFileIsRefusedWithItsName) {
  const std::filesystem::path master = MasterFile();
  std::filesystem::create_directories(master.parent_path());
  // Opening a FIFO for reading blocks until some writer opens it, and /dev/zero never ends, so the
  // tool must refuse both by their file type before reading anything.
  const std::function<void()> makers[] = {
      [&] { ASSERT_EQ(::mkfifo(master.c_str(), 0600), 0); },
      [&] { std::filesystem::create_symlink("/dev/zero", master); },
  };
  // Each kind is made, tried with list and add, checked to still be of that kind, then removed
  // before the next is made, since create_symlink fails where a file already exists.
  for (const auto& make : makers) {
    make();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list"}, {"add", "X", "--resource", "ASRL1::INSTR"}}) {
      SCOPED_TRACE(args.front());
      Result result = RunTool(args);
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find(master.string() + ": not a regular file"), std::string::npos) << result.output;
    }
    // symlink_status looks at the link itself, not at /dev/zero, so a FIFO or link replaced by a
    // regular file would fail this check.
    const auto status = std::filesystem::symlink_status(master);
    EXPECT_TRUE(std::filesystem::is_fifo(status) || std::filesystem::is_symlink(status));
    std::filesystem::remove(master);
  }
}

}  // namespace
}  // namespace ivi::config::testing
