// Self-registration of the driver library: what DllRegisterServer and
// DllUnregisterServer leave in the registry and the IVI configuration store,
// with the library loaded as the registration tool loads it, on a temporary
// state root. Then a client on a logical name set up with the ivi-config tool.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/errorinfo.h"
#include "driver_library.h"
#include "ivi/config_store.h"
#include "ivi/ivi_root.h"
#include "os/ascii_case.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "os/ui_hooks.h"
#include "registration.h"
#include "sim/controller.h"
#include "sim/in_process.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300::testing {
namespace {

namespace fs = std::filesystem;
namespace reg = os::reg;
using namespace ivi::config;

// These keys use upper-case GUIDs, while some of the expected values below mix cases, which is why
// value texts are compared with case ignored.
const std::string kClassKey = "CLSID\\{7F93CF02-51EF-4C59-A4B0-9D4959D178D5}";
const std::string kHelpDirKey = "TypeLib\\{45415919-55C5-43BE-A276-8C1588CE1402}\\1.0\\HELPDIR";

// A missing key and a missing value both give nullopt; an empty value name reads the key's default
// value.
std::optional<std::string> Text(reg::Hive hive, const std::string& key, const std::string& value = "") {
  const auto found = reg::GetValue(hive, key, value);
  if (!found) return std::nullopt;
  return found->text;
}

using Library = ivi::registration::testing::DriverLibrary;

class RegistrationTest : public ::testing::Test {
 protected:
  // The message-box hook records "caption: text" and answers OK, so registration never waits on a
  // dialog and the tests can check exactly what it reported. The previous hooks are kept so
  // TearDown can put them back. The library's load is checked last, with dlerror giving the reason
  // for a failure.
  void SetUp() override {
    ASSERT_TRUE(root_.CopyFromBuildState("ProgramData")) << "the sample catalogue is not installed";
    // Every test starts from an empty store.
    fs::remove(StoreFile());
    os::ui::Hooks hooks;
    hooks.messageBox = [this](const std::string& text, const std::string& caption, unsigned) {
      messages_.push_back(caption + ": " + text);
      return static_cast<int>(os::ui::IdOk);
    };
    previousHooks_ = os::ui::InstallHooks(hooks);
    ASSERT_TRUE(library_.Loaded()) << ::dlerror();
  }
  void TearDown() override { os::ui::InstallHooks(previousHooks_); }

  static fs::path StoreFile() { return fs::path(ivi::IviRootFolder()) / kMasterFileName; }

  // The driver's software module in the store as it is on disk, null when missing.
  static com::ComPtr<IIviSoftwareModule> StoredModule() {
    // A new store object is created and deserialized on each call. A failed lookup resets the
    // pointer so callers can test it as a bool, and the error description that the lookup left
    // behind is taken so it does not carry over into later checks.
    com::ComPtr<IIviConfigStore> store;
    EXPECT_EQ(com::CreateInstance(kProgIdConfigStore, store), S_OK);
    EXPECT_EQ(store->Deserialize(""), S_OK) << com::TakeErrorDescription();
    com::ComPtr<IIviSoftwareModuleCollection> modules;
    store->get_SoftwareModules(modules.Put());
    com::ComPtr<IIviSoftwareModule> module;
    if (FAILED(modules->get_Item(com::Variant("Vandrel7300"), module.Put()))) module.Reset();
    com::TakeErrorDescription();
    return module;
  }

  // Members are built in declaration order, so the state root and COM initialisation are in place
  // before the library is loaded.
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize co_;
  Library library_{VANDREL7300_LIBRARY};
  os::ui::Hooks previousHooks_;
  std::vector<std::string> messages_;
};

// Besides the listed values, the test requires exactly two implemented categories, no Programmable
// key, the lock-policy value, a help folder under the default root, a module in the store and no
// message box.
TEST_F(RegistrationTest, RegistersTheClassTheStoreAndItsOwnValues) {
  ASSERT_EQ(library_.Register(), S_OK);
  struct Entry {
    std::string key;
    std::string value;      // "" = the default value
    std::string expected;
  } entries[] = {
      {"Vandrel7300.Vandrel7300.1", "", "Vandrel7300 Class"},
      {"Vandrel7300.Vandrel7300.1\\CLSID", "", "{7F93CF02-51EF-4c59-A4B0-9D4959D178D5}"},
      {"Vandrel7300.Vandrel7300", "", "Vandrel7300 Class"},
      {"Vandrel7300.Vandrel7300\\CLSID", "", "{7F93CF02-51EF-4c59-A4B0-9D4959D178D5}"},
      {"Vandrel7300.Vandrel7300\\CurVer", "", "Vandrel7300.Vandrel7300.1"},
      {kClassKey, "", "IVI Vandrel7300 Class"},
      {kClassKey + "\\Implemented Categories\\{47ED5152-A398-11D4-BA58-000064657374}", "", ""},
      {kClassKey + "\\Implemented Categories\\{47ED5153-A398-11D4-BA58-000064657374}", "", ""},
      {kClassKey + "\\ProgID", "", "Vandrel7300.Vandrel7300.1"},
      {kClassKey + "\\VersionIndependentProgID", "", "Vandrel7300.Vandrel7300"},
      {kClassKey + "\\InprocServer32", "", fs::path(VANDREL7300_LIBRARY).lexically_normal().string()},
      {kClassKey + "\\InprocServer32", "ThreadingModel", "Both"},
      {kClassKey + "\\TypeLib", "", "{45415919-55C5-43be-A276-8C1588CE1402}"},
      {"Component Categories\\{47ED5153-A398-11D4-BA58-000064657374}", "409", "IviDCPwr"},
  };
  // The ASSERT stops at the first missing key. value_or("") makes an absent default value read as
  // empty, which is what the Implemented Categories entries expect.
  for (const Entry& e : entries) {
    ASSERT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, e.key)) << e.key;
    const std::string text = Text(reg::Hive::ClassesRoot, e.key, e.value).value_or("");
    EXPECT_TRUE(os::EqualsIgnoringCase(text, e.expected)) << e.key << " " << e.value << ": " << text;
  }
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, kClassKey + "\\Programmable"));
  EXPECT_EQ(reg::SubKeyNames(reg::Hive::ClassesRoot, kClassKey + "\\Implemented Categories").size(), 2u);
  EXPECT_EQ(Text(reg::Hive::LocalMachine, "Software\\Vandrel\\IVI-COM\\Vandrel7300\\ProcessLockPolicies", "Dorvane.exe"),
            "VISALOCK");
  // Without a recorded IVI root the help folder lies below the default root.
  EXPECT_EQ(Text(reg::Hive::ClassesRoot, kHelpDirKey), ivi::IviRootFolder() + "Drivers/Vandrel7300");
  ASSERT_TRUE(StoredModule());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RegistrationTest, HelpFolderBelowTheRecordedIviRoot) {
  const std::string root = (root_.Path() / "IVI Root").string();
  // The root is recorded without and then with a trailing slash. Both must give the same help
  // folder, GetIviRootFolder must end in exactly one slash, and registering a second time must
  // also succeed.
  for (const std::string& recorded : {root, root + "/"}) {
    ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "Software\\IVI", "IviStandardRootDir",
                              reg::Value::String(recorded)));
    ASSERT_EQ(library_.Register(), S_OK) << recorded;
    EXPECT_EQ(Text(reg::Hive::ClassesRoot, kHelpDirKey), root + "/Drivers/Vandrel7300") << recorded;
    EXPECT_EQ(registration::GetIviRootFolder(), root + "/");
  }
  EXPECT_TRUE(fs::exists(root + "/Data/IviConfigurationStore.xml")) << "the store moves with the root";
}

// The class stays registered when the store cannot be updated, but the failure
// is reported and nothing after the store step is written.
TEST_F(RegistrationTest, MissingConfigurationServerIsReported) {
  // The driver is unregistered first, and the configuration store's class is then removed so that
  // creating the store fails during registration. Software\Vandrel and Component Categories are
  // also deleted, so their absence afterwards shows that the later steps did not run.
  ASSERT_EQ(library_.Unregister(), S_OK);
  ASSERT_TRUE(reg::DeleteKey(reg::Hive::ClassesRoot, "CLSID\\" + com::FormatGuid(CLSID_IviConfigStore)));
  // What the build tree's registration left behind goes too.
  ASSERT_TRUE(reg::DeleteKey(reg::Hive::LocalMachine, "Software\\Vandrel"));
  ASSERT_TRUE(reg::DeleteKey(reg::Hive::ClassesRoot, "Component Categories"));
  fs::remove(StoreFile());

  EXPECT_EQ(library_.Register(), E_FAIL);
  EXPECT_EQ(messages_, std::vector<std::string>{"Error: IviConfigServer.DLL is not properly installed or an older version."});
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, kClassKey + "\\InprocServer32"));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::LocalMachine, "Software\\Vandrel"));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, "Component Categories"));
  // EXPECT_NE covers both a missing help folder value and one that points elsewhere.
  EXPECT_NE(Text(reg::Hive::ClassesRoot, kHelpDirKey), ivi::IviRootFolder() + "Drivers/Vandrel7300");
  EXPECT_FALSE(fs::exists(StoreFile()));

  messages_.clear();
  // A second unregistration also fails, yet it still removes the class key and shows no message.
  EXPECT_EQ(library_.Unregister(), E_FAIL);
  EXPECT_TRUE(messages_.empty()) << "unregistration shows no message";
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, kClassKey));
}

// Unregistering removes the class, its type library and the store entry, keeps
// the category and the lock policy, and deletes the scan logs beside the
// library (here a copy of it in a folder of its own) and nothing else.
TEST_F(RegistrationTest, UnregisteringRemovesWhatRegistrationMadeAndTheScanLogs) {
  // The files test the sweep's rule. Only regular files whose names start with "Vandrel7300" and
  // end in ".txt", both ignoring case, may go: "VANDREL7300scan.TXT" is deleted. Names with
  // another ending, such as ".txt.bak", with the prefix not at the start, or with a shorter prefix
  // are kept, and so are a directory and a link whose names match.
  const fs::path folder = root_.Path() / "drivers";
  fs::create_directories(folder / "Vandrel7300 folder.txt");
  const fs::path copy = folder / fs::path(VANDREL7300_LIBRARY).filename();
  fs::copy_file(VANDREL7300_LIBRARY, copy);
  const fs::path outside = root_.Path() / "Vandrel7300 elsewhere.txt";
  std::ofstream(outside) << "not beside the library";
  const std::vector<std::string> logs = {"Vandrel7300.txt", "Vandrel7300_N01.txt", "VANDREL7300scan.TXT"};
  const std::vector<std::string> others = {"Vandrel7300.log", "Vandrel7300.txt.bak", "scan Vandrel7300.txt",
                                           "Vandrel730.txt"};
  for (const auto& name : logs) std::ofstream(folder / name) << "scan";
  for (const auto& name : others) std::ofstream(folder / name) << "keep";
  fs::create_symlink(outside, folder / "Vandrel7300 link.txt");

  Library copied(copy.c_str());
  ASSERT_TRUE(copied.Loaded());
  ASSERT_EQ(copied.Register(), S_OK);
  // This confirms that the class now records the copy's path rather than the build library's, so
  // unregistration works from the copy's folder.
  ASSERT_EQ(Text(reg::Hive::ClassesRoot, kClassKey + "\\InprocServer32"), copy.string());
  ASSERT_EQ(copied.Unregister(), S_OK);

  for (const char* key : {"Vandrel7300.Vandrel7300", "Vandrel7300.Vandrel7300.1", "TypeLib\\{45415919-55C5-43BE-A276-8C1588CE1402}"})
    EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, key)) << key;
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, kClassKey));
  // Only the driver's own class key goes; its CLSID parent must survive.
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, "CLSID"));
  EXPECT_EQ(Text(reg::Hive::ClassesRoot, "Component Categories\\{47ED5153-A398-11D4-BA58-000064657374}", "409"),
            "IviDCPwr");
  EXPECT_EQ(Text(reg::Hive::LocalMachine, "Software\\Vandrel\\IVI-COM\\Vandrel7300\\ProcessLockPolicies", "Dorvane.exe"),
            "VISALOCK");
  EXPECT_FALSE(StoredModule());

  for (const auto& name : logs) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::is_directory(folder / "Vandrel7300 folder.txt"));
  EXPECT_TRUE(fs::is_symlink(folder / "Vandrel7300 link.txt")) << "a link is neither followed nor removed";
  EXPECT_TRUE(fs::exists(outside));
}

// ---------------------------------------------------------------- a logical name

// Runs the ivi-config tool (no shell); its exit status.
int RunTool(std::vector<std::string> args) {
  // args is taken by value, so inserting the tool path and handing out data() pointers leaves the
  // caller's vector untouched. execv needs a null-terminated array of char*.
  args.insert(args.begin(), IVI_CONFIG_TOOL);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that could not exec exits with 127. A child that did not exit normally, for example
  // one killed by a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// After registration a client initialises the driver on a logical name: the
// store's physical names and the session's virtual names lead to the channels.
TEST_F(RegistrationTest, DriverOnALogicalNameAfterRegistration) {
  // "Load" maps to node 3 channel 2. The range "Bank[1-2]" is laid from channel 3 of node 6, so
  // Bank1 is C3 and Bank2 is C4, as the case table expects.
  ASSERT_EQ(library_.Register(), S_OK);
  ASSERT_EQ(RunTool({"add", "Bench", "--resource", "SIM0::GPIB::INSTR", "--virtual", "Load=N3!C2", "--virtual",
                     "Bank[1-2]=N6!C[3]"}),
            0);
  // The simulator is enabled before the driver opens the SIM0 resource, so each voltage write can
  // be read back from its controller. It is disabled only after Close and the release of the
  // driver.
  sim::InProcess::Enable();
  com::ComPtr<IVandrel7300> driver;
  ASSERT_EQ(com::CreateInstance<IVandrel7300>(kProgIdVandrel7300, driver), S_OK);
  ASSERT_EQ(driver->Initialize("Bench", VARIANT_TRUE, VARIANT_FALSE, ""), S_OK);
  com::ComPtr<IVandrel7300Outputs> outputs;
  ASSERT_EQ(driver->get_Outputs(outputs.Put()), S_OK);
  struct Case {
    const char* name;
    int node, channel;
    double volts;
  } cases[] = {{"Load", 3, 2, 4.5}, {"Bank2", 6, 4, 6.5}, {"N7!C1", 7, 1, 3.25}, {"n7!c2", 7, 2, 2.5}};
  for (const Case& c : cases) {
    com::ComPtr<IVandrel7300Output> output;
    ASSERT_EQ(outputs->get_Item(c.name, output.Put()), S_OK) << c.name;
    ASSERT_EQ(output->put_VoltageLevel(c.volts), S_OK) << c.name;
    EXPECT_DOUBLE_EQ(sim::InProcess::Controller().Channel(c.node, c.channel).voltage, c.volts) << c.name;
  }
  EXPECT_EQ(driver->Close(), S_OK);
  driver.Reset();
  sim::InProcess::Disable();
}

}  // namespace
}  // namespace vandrel7300::testing
