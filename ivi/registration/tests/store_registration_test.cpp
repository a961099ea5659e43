// The drivers' entries in the IVI configuration store: what registering and
// unregistering leave in the store file, read back through a fresh store.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "driver_library.h"
#include "ivi/ivi_root.h"
#include "ivi_registration/store_registration.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "os/ui_hooks.h"
#include "store_test_support.h"

namespace ivi::registration {
namespace {

using config::testing::Create;
using config::testing::Dump;
using namespace ivi::config;

// What a registered module looks like in the dump: its fields, the 36 physical
// names with their ranges, and its two published APIs.
std::string ModuleDump(const std::string& fields, const std::string& type) {
  std::string out = "module " + fields + "\n";
  for (int node = 1; node <= 36; ++node) {
    out += "  physical \"N" + std::to_string(node) + "!C\" \"Node" + std::to_string(node) + "!Channel\"\n";
    out += std::string("    range \"Range\" 1..") + (node <= 4 ? "2" : "4") + "\n";
  }
  out += "  api \"IviDriver\" 1.0 \"" + type + "\"\n";
  out += "  api \"IviDCPwr\" 2.0 \"" + type + "\"\n";
  return out;
}

const std::string kComFields =
    "\"Vandrel7300\" \"Vandrel7300 Power Supply Controller IVI-COM driver\" \"Vandrel7300\" "
    "\"Vandrel7300.Vandrel7300\" \"\" \"\" \"\" \"RMC7310,RMC7330,RMC7350\"";
const std::string kCFields =
    "\"vd7300\" \"Vandrel RMC7300 Power Supply Controller\" \"vd7300\" \"\" \"\" \"vd7300_32.dll\" "
    "\"vd7300_64.dll\" \"RMC7310,RMC7330,RMC7350\"";
const std::string kComApis = "api \"IviDriver\" 1.0 \"IVI-COM\"\napi \"IviDCPwr\" 2.0 \"IVI-COM\"\n";
const std::string kCApis = "api \"IviDriver\" 1.0 \"IVI-C\"\napi \"IviDCPwr\" 2.0 \"IVI-C\"\n";

class StoreRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ui::Hooks hooks;
    hooks.messageBox = [this](const std::string& text, const std::string& caption, unsigned flags) {
      messages_.push_back(caption + ": " + text + " [" + std::to_string(flags) + "]");
      return static_cast<int>(os::ui::IdOk);
    };
    previousHooks_ = os::ui::InstallHooks(hooks);
  }
  void TearDown() override { os::ui::InstallHooks(previousHooks_); }

  // The store as a client reads it from its master location.
  std::string StoreDump() { return Dump(LoadedStore().Get()); }
  // The store read from its master location, and the driver's module in it.
  static com::ComPtr<IIviConfigStore> LoadedStore() {
    auto store = Create<IIviConfigStore>(kProgIdConfigStore);
    EXPECT_EQ(store->Deserialize(""), S_OK) << com::TakeErrorDescription();
    return store;
  }
  static com::ComPtr<IIviSoftwareModule> ModuleIn(IIviConfigStore& store, std::string_view name) {
    com::ComPtr<IIviSoftwareModuleCollection> modules;
    store.get_SoftwareModules(modules.Put());
    return config::testing::ItemOf<IIviSoftwareModuleCollection, IIviSoftwareModule>(modules.Get(),
                                                                                     com::Variant(name));
  }
  static std::filesystem::path MasterFile() { return std::filesystem::path(IviRootFolder()) / kMasterFileName; }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize co_;
  os::ui::Hooks previousHooks_;
  std::vector<std::string> messages_;
};

TEST_F(StoreRegistrationTest, RegisteringTwiceLeavesOneFreshModule) {
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  // A module changed by hand is rebuilt from scratch by the next registration.
  {
    auto store = LoadedStore();
    auto module = ModuleIn(*store, "Vandrel7300");
    ASSERT_TRUE(module);
    module->put_Description("changed");
    com::ComPtr<IIviPhysicalNameCollection> names;
    module->get_PhysicalNames(names.Put());
    ASSERT_EQ(names->Remove(com::Variant("N3!C")), S_OK);
    ASSERT_EQ(store->Serialize(""), S_OK);
  }
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  EXPECT_EQ(StoreDump(), kComApis + ModuleDump(kComFields, "IVI-COM"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(StoreRegistrationTest, BothDriversShareTheStoreAndLeaveEachOtherIntact) {
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  ASSERT_EQ(RegisterInConfigStore(kVd7300Module), S_OK);
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  // One global entry of each API and type; the re-registered module comes last.
  EXPECT_EQ(StoreDump(), kComApis + kCApis + ModuleDump(kCFields, "IVI-C") + ModuleDump(kComFields, "IVI-COM"));

  ASSERT_EQ(UnregisterFromConfigStore(kVd7300Module), S_OK);
  EXPECT_EQ(StoreDump(), kComApis + kCApis + ModuleDump(kComFields, "IVI-COM"))
      << "the other driver and the global published APIs stay";
  ASSERT_EQ(UnregisterFromConfigStore(kVandrel7300Module), S_OK);
  EXPECT_EQ(StoreDump(), kComApis + kCApis);
  // Unregistering what is not registered changes nothing and is no failure.
  ASSERT_EQ(UnregisterFromConfigStore(kVandrel7300Module), S_OK);
  EXPECT_TRUE(messages_.empty());
}

// A logical name set up for the driver keeps working after the driver is
// registered again: the session finds the new module by its name.
TEST_F(StoreRegistrationTest, ReregisteringKeepsTheSessionsOfTheDriver) {
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  {
    auto store = LoadedStore();
    auto module = ModuleIn(*store, "Vandrel7300");
    ASSERT_TRUE(module);
    auto session = Create<IIviDriverSession>(kProgIdDriverSession);
    session->put_Name("Bench");
    session->putref_SoftwareModule(module.Get());
    com::ComPtr<IIviDriverSessionCollection> sessions;
    store->get_DriverSessions(sessions.Put());
    ASSERT_EQ(sessions->Add(session.Get()), S_OK);
    ASSERT_EQ(store->Serialize(""), S_OK);
  }
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  auto store = LoadedStore();
  com::ComPtr<IIviDriverSessionCollection> sessions;
  store->get_DriverSessions(sessions.Put());
  com::ComPtr<IIviDriverSession> session;
  ASSERT_EQ(sessions->get_Item(com::Variant("Bench"), session.Put()), S_OK);
  com::ComPtr<IIviSoftwareModule> module;
  ASSERT_EQ(session->get_SoftwareModule(module.Put()), S_OK);
  com::ComPtr<IIviPhysicalNameCollection> names;
  module->get_PhysicalNames(names.Put());
  int32_t count = 0;
  names->get_Count(&count);
  EXPECT_EQ(count, 36);
}

// Without the configuration server nothing is written: registration says so
// through the message box and fails; unregistration fails without a message.
TEST_F(StoreRegistrationTest, MissingConfigurationServer) {
  ASSERT_TRUE(os::reg::DeleteKey(os::reg::Hive::ClassesRoot, "CLSID\\" + com::FormatGuid(CLSID_IviConfigStore)));
  for (const SoftwareModuleEntry* module : {&kVandrel7300Module, &kVd7300Module}) {
    messages_.clear();
    EXPECT_EQ(RegisterInConfigStore(*module), E_FAIL) << module->name;
    EXPECT_EQ(messages_, std::vector<std::string>{
                             "Error: IviConfigServer.DLL is not properly installed or an older version. [0]"});
    EXPECT_EQ(com::TakeErrorDescription(), kConfigServerMissing);
    messages_.clear();
    EXPECT_EQ(UnregisterFromConfigStore(*module), E_FAIL);
    EXPECT_TRUE(messages_.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(MasterFile())) << "the store is not touched";
}

// A store that cannot be read is reported, not overwritten: registration
// fails with the message and the reason, and the file stays as it was.
TEST_F(StoreRegistrationTest, UnreadableStoreIsReportedAndKept) {
  const std::filesystem::path file = MasterFile();
  std::filesystem::create_directories(file.parent_path());
  { std::ofstream(file) << "<IviConfigStore version=\"1\"><SoftwareModules>"; }
  const std::string before = ReadFile(file);

  EXPECT_EQ(RegisterInConfigStore(kVandrel7300Module), E_FAIL);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Error: reading the IVI configuration store: ", 0), 0u) << messages_[0];
  EXPECT_NE(messages_[0].find(file.string()), std::string::npos) << messages_[0];
  messages_.clear();
  EXPECT_EQ(UnregisterFromConfigStore(kVd7300Module), E_FAIL);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadFile(file), before);
}

#ifdef REFUSING_CONFIG_SERVER
// Registration succeeds only when every entry is written: a put that the
// server refuses, or a class it cannot create, fails the registration with a
// message naming the entry, and the store file stays as it was.
TEST_F(StoreRegistrationTest, AnEntryThatCannotBeWrittenFailsRegistration) {
  ASSERT_EQ(RegisterInConfigStore(kVandrel7300Module), S_OK);
  ASSERT_EQ(RegisterInConfigStore(kVd7300Module), S_OK);
  const std::string before = ReadFile(MasterFile());

  // The stand-in server takes the real one's classes in this test's registry.
  void* server = ::dlopen(REFUSING_CONFIG_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(server, nullptr) << ::dlerror();
  auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);

  SoftwareModuleEntry newApiType = kVd7300Module;
  newApiType.apiType = "IVI-Test";
  struct Case {
    const char* refused;
    const SoftwareModuleEntry* module;
    const char* message;
  };
  const Case cases[] = {
      {"IviSoftwareModule.Description=Vandrel7300 Power Supply Controller IVI-COM driver", &kVandrel7300Module,
       "cannot set Description of the software module \"Vandrel7300\""},
      {"IviSoftwareModule.ModulePath64=vd7300_64.dll", &kVd7300Module,
       "cannot set ModulePath64 of the software module \"vd7300\""},
      {"IviPhysicalName.RCName=Node12!Channel", &kVd7300Module,
       "cannot set RCName of the physical name \"N12!C\" of the software module \"vd7300\""},
      {"IviPhysicalRange.Max=4", &kVandrel7300Module,
       "cannot set Max of the range \"Range\" of the physical name \"N5!C\" of the software module \"Vandrel7300\""},
      {"IviPublishedAPI.Type=IVI-Test", &newApiType,
       "cannot set Type of the published API \"IviDriver\" 1.0 \"IVI-Test\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    ::setenv("IVI_TEST_REFUSE", c.refused, 1);
    messages_.clear();
    EXPECT_EQ(RegisterInConfigStore(*c.module), E_FAIL);
    ASSERT_EQ(messages_.size(), 1u);
    const std::string expected = std::string("Error: IVI configuration store: ") + c.message + ": The test refuses ";
    EXPECT_EQ(messages_[0].rfind(expected, 0), 0u) << messages_[0];
    EXPECT_EQ(ReadFile(MasterFile()), before);
  }
  ::unsetenv("IVI_TEST_REFUSE");

  // A class that cannot be created.
  ASSERT_TRUE(os::reg::DeleteKey(os::reg::Hive::ClassesRoot, std::string(kProgIdPhysicalRange)));
  messages_.clear();
  EXPECT_EQ(RegisterInConfigStore(kVd7300Module), E_FAIL);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Error: IVI configuration store: cannot create the range \"Range\" of the physical "
                               "name \"N1!C\" of the software module \"vd7300\" (IviConfigServer.IviPhysicalRange)",
                               0),
            0u)
      << messages_[0];
  EXPECT_EQ(ReadFile(MasterFile()), before);
}
#endif

// Drivers registering at once lose nothing of each other's: each holds the
// store's lock from its read to its write.
TEST_F(StoreRegistrationTest, ConcurrentRegistrationsLoseNoModule) {
  constexpr int kProcesses = 8;
  constexpr int kModulesEach = 5;
  auto nameOf = [](int process, int i) { return "M" + std::to_string(process) + "-" + std::to_string(i); };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kModulesEach; ++i) {
        const std::string name = nameOf(p, i);
        SoftwareModuleEntry entry = kVd7300Module;
        entry.name = entry.prefix = name;
        std::string problem;
        if (UpdateIviConfigStore(entry, true, &problem) != S_OK) {
          std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a registration failed";
  }
  auto store = LoadedStore();
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kModulesEach; ++i) EXPECT_TRUE(ModuleIn(*store, nameOf(p, i))) << nameOf(p, i);
  }
}

#if defined(VD7300_LIBRARY) && defined(VANDREL7300_LIBRARY)
using testing::DriverLibrary;

// The entry points of both libraries: each enters its own module, and the
// IVI-C library's fail with E_FAIL (registration with the message) without
// the configuration server.
TEST_F(StoreRegistrationTest, EntryPointsOfBothLibraries) {
  DriverLibrary comDriver(VANDREL7300_LIBRARY);
  DriverLibrary cDriver(VD7300_LIBRARY);
  ASSERT_TRUE(comDriver.Loaded() && cDriver.Loaded()) << ::dlerror();
  ASSERT_EQ(cDriver.Register(), S_OK);
  ASSERT_EQ(comDriver.Register(), S_OK);
  EXPECT_EQ(StoreDump(), kCApis + kComApis + ModuleDump(kCFields, "IVI-C") + ModuleDump(kComFields, "IVI-COM"));
  ASSERT_EQ(cDriver.Unregister(), S_OK);
  EXPECT_EQ(StoreDump(), kCApis + kComApis + ModuleDump(kComFields, "IVI-COM"));
  EXPECT_TRUE(messages_.empty());

  const std::string before = ReadFile(MasterFile());
  ASSERT_TRUE(os::reg::DeleteKey(os::reg::Hive::ClassesRoot, "CLSID\\" + com::FormatGuid(CLSID_IviConfigStore)));
  EXPECT_EQ(cDriver.Register(), E_FAIL);
  EXPECT_EQ(messages_,
            std::vector<std::string>{"Error: IviConfigServer.DLL is not properly installed or an older version. [0]"});
  messages_.clear();
  EXPECT_EQ(cDriver.Unregister(), E_FAIL);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadFile(MasterFile()), before);
}
#endif

}  // namespace
}  // namespace ivi::registration
