// The configuration store through the COM runtime, as the drivers, their
// registration and the ivi-config tool use it: every kind of item written and
// read back, lookups and their failures, malformed files, the master location,
// and a store file that survives being killed in the middle of a write.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "com/errorinfo.h"
#include "os/known_folders.h"
#include "os/registry.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"
#include "store_test_support.h"
#include "unknown_content.h"

namespace ivi::config::testing {
namespace {

using os::testing::ReadText;
using os::testing::WriteText;

// Fixture for every test below. Each test gets its own scoped state root and its own COM
// initialization. Members are destroyed in reverse order of declaration, so COM is uninitialized
// before the state root goes away.
class StoreTest : public ::testing::Test {
 protected:
  // Each call makes a separate store object from its ProgID. Reading into a new store therefore
  // shows that the data came from the file and not from the object that wrote it.
  com::ComPtr<IIviConfigStore> NewStore() { return Create<IIviConfigStore>(kProgIdConfigStore); }
  // The files a test names sit under the "stores" folder of that test's own state root.
  std::filesystem::path File(const char* name) const { return root_.Path() / "stores" / name; }

  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize co_;
};

// The fatal assertion in this helper returns only from AddTo, not from the test that called it.
// After a failed add the test carries on, with the failure already recorded.
template <class Collection, class ItemInterface>
void AddTo(Collection* collection, const com::ComPtr<ItemInterface>& item) {
  ASSERT_EQ(collection->Add(item.Get()), S_OK);
}

// Builds a published API from its four keys. The setters' results are not checked here.
com::ComPtr<IIviPublishedAPI> MakeApi(const char* name, int32_t major, int32_t minor, const char* type) {
  auto api = Create<IIviPublishedAPI>(kProgIdPublishedAPI);
  api->put_Name(name);
  api->put_MajorVersion(major);
  api->put_MinorVersion(minor);
  api->put_Type(type);
  return api;
}

}  // namespace

// Fills a store with one item of each kind, linked the way drivers and registration link them. A
// module lists an API object that the store also holds. A session points at the module and the
// asset, and a logical name points at the session. Tests compare Dump output of this store, so a
// field that the store loses in a round trip shows up as a differing line.
void Fill(IIviConfigStore* store) {
  com::ComPtr<IIviPublishedAPICollection> apis;
  ASSERT_EQ(store->get_PublishedAPIs(apis.Put()), S_OK);
  // Kept in a variable so that the same object, not an equal copy, can go into the module's API
  // list below.
  auto driverApi = MakeApi("IviDriver", 1, 0, "IVI-COM");
  AddTo(apis.Get(), driverApi);
  // Two entries share a name, so a lookup by name alone does not pick one; the four-key lookup has
  // to tell them apart by type.
  AddTo(apis.Get(), MakeApi("IviDriver", 1, 0, "IVI-C"));  // same name, other type

  auto module = Create<IIviSoftwareModule>(kProgIdSoftwareModule);
  module->put_Name("Vandrel7300");
  // The description holds the characters that XML markup reserves, plus a line break. The round
  // trip checks that the file escapes them and gives them back unchanged.
  module->put_Description("Driver <\"quoted\" & 'apostrophes'>\nsecond line");
  module->put_Prefix("Vandrel7300");
  module->put_ProgID("Vandrel7300.Vandrel7300");
  // ModulePath is set to an empty string while the 32-bit and 64-bit paths hold names. An empty
  // value has to come back empty beside non-empty neighbours.
  module->put_ModulePath("");
  module->put_ModulePath32("vd7300_32.dll");
  module->put_ModulePath64("vd7300_64.dll");
  module->put_SupportedInstrumentModels("RMC7310,RMC7330,RMC7350");
  auto physical = Create<IIviPhysicalName>(kProgIdPhysicalName);
  // "N1!C" is the physical name that the session's virtual name maps to below.
  physical->put_Name("N1!C");
  physical->put_RCName("Node1!Channel");
  auto range = Create<IIviPhysicalRange>(kProgIdPhysicalRange);
  range->put_Name("Range");
  range->put_Min(1);
  range->put_Max(-2147483647 - 1);  // extremes survive
  com::ComPtr<IIviPhysicalRangeCollection> ranges;
  // Sub-collections are reached through the item's getter and filled in place, before the item
  // itself joins the store.
  physical->get_PhysicalRanges(ranges.Put());
  AddTo(ranges.Get(), range);
  com::ComPtr<IIviPhysicalNameCollection> physicalNames;
  module->get_PhysicalNames(physicalNames.Put());
  AddTo(physicalNames.Get(), physical);
  com::ComPtr<IIviPublishedAPICollection> moduleApis;
  module->get_PublishedAPIs(moduleApis.Put());
  // The same object as the store's first API, not a new one with equal keys.
  AddTo(moduleApis.Get(), driverApi);
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Put());
  AddTo(modules.Get(), module);

  auto asset = Create<IIviHardwareAsset>(kProgIdHardwareAsset);
  asset->put_Name("Bench supply");
  // Non-ASCII text checks that such characters survive a write and a read.
  asset->put_Description("Grüße");
  asset->put_IOResourceDescriptor("TCPIP0::127.0.0.1::5025::SOCKET");
  com::ComPtr<IIviHardwareAssetCollection> assets;
  store->get_HardwareAssets(assets.Put());
  AddTo(assets.Get(), asset);

  auto session = Create<IIviDriverSession>(kProgIdDriverSession);
  session->put_Name("BenchSession");
  session->put_Description("");
  // putref links the module and asset objects themselves. Dump shows these links by the linked
  // item's name.
  session->putref_SoftwareModule(module.Get());
  session->putref_HardwareAsset(asset.Get());
  session->put_RangeCheck(VARIANT_FALSE);  // every option away from its default
  session->put_QueryInstrStatus(VARIANT_TRUE);
  session->put_Cache(VARIANT_FALSE);
  session->put_Simulate(VARIANT_TRUE);
  session->put_RecordCoercions(VARIANT_TRUE);
  session->put_InterchangeCheck(VARIANT_TRUE);
  session->put_DriverSetup("HashCode:FFFF");
  auto virtualName = Create<IIviVirtualName>(kProgIdVirtualName);
  virtualName->put_Name("Out");
  // Maps to the physical name set on the module above.
  virtualName->put_MapTo("N1!C");
  auto virtualRange = Create<IIviVirtualRange>(kProgIdVirtualRange);
  virtualRange->put_Name("r");
  virtualRange->put_Min(1);
  virtualRange->put_Max(2);
  virtualRange->put_StartingPhysicalIndex(3);
  com::ComPtr<IIviVirtualRangeCollection> virtualRanges;
  virtualName->get_VirtualRanges(virtualRanges.Put());
  AddTo(virtualRanges.Get(), virtualRange);
  com::ComPtr<IIviVirtualNameCollection> virtualNames;
  session->get_VirtualNames(virtualNames.Put());
  AddTo(virtualNames.Get(), virtualName);
  com::ComPtr<IIviDriverSessionCollection> sessions;
  store->get_DriverSessions(sessions.Put());
  // The session joins the store after the module and asset it links are already in their
  // collections.
  AddTo(sessions.Get(), session);

  auto logicalName = Create<IIviLogicalName>(kProgIdLogicalName);
  logicalName->put_Name("MyBench");
  logicalName->put_Description("the bench");
  // Links the session object, which the store's sessions already hold.
  logicalName->putref_Session(session.Get());
  com::ComPtr<IIviLogicalNameCollection> logicalNames;
  store->get_LogicalNames(logicalNames.Put());
  AddTo(logicalNames.Get(), logicalName);
}

namespace {

TEST_F(StoreTest, EveryKindOfItemSurvivesSerializeAndDeserialize) {
  auto written = NewStore();
  Fill(written.Get());
  // The dump is taken before the write, so the store read back has to match what Fill built, not
  // only what was written.
  const std::string before = Dump(written.Get());
  ASSERT_EQ(written->Serialize(File("round.xml").string()), S_OK);

  auto read = NewStore();
  ASSERT_EQ(read->Deserialize(File("round.xml").string()), S_OK);
  // A matching dump means every field, link and collection order came back.
  EXPECT_EQ(Dump(read.Get()), before);
  EXPECT_NE(before.find("module=\"Vandrel7300\" asset=\"Bench supply\""), std::string::npos) << before;
  EXPECT_NE(before.find("session=\"BenchSession\""), std::string::npos) << before;
  std::string location;
  // After a read, the actual location is the path that was read.
  read->get_ActualLocation(&location);
  EXPECT_EQ(location, File("round.xml").string());

  // The module's API list holds the store's own entry, not a copy.
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  read->get_SoftwareModules(modules.Put());
  // The lower-case key finds "Vandrel7300" because names are looked up without regard to case.
  auto module = ItemOf<IIviSoftwareModuleCollection, IIviSoftwareModule>(modules.Get(), com::Variant("vandrel7300"));
  ASSERT_TRUE(module);
  com::ComPtr<IIviPublishedAPICollection> moduleApis, apis;
  module->get_PublishedAPIs(moduleApis.Put());
  read->get_PublishedAPIs(apis.Put());
  // Index 1 of the module's list is its only API, and index 1 of the store's list is the first one
  // added. Both are the IVI-COM entry from Fill.
  auto own = ItemOf<IIviPublishedAPICollection, IIviPublishedAPI>(moduleApis.Get(), 1);
  auto global = ItemOf<IIviPublishedAPICollection, IIviPublishedAPI>(apis.Get(), 1);
  // Identity is compared through IUnknown, because in COM pointers to other interfaces of one
  // object can differ.
  EXPECT_EQ(own.As<IUnknown>().Get(), global.As<IUnknown>().Get());
}

// A session keeps naming its software module when registration removes the
// module, saves, and adds a fresh one.
TEST_F(StoreTest, SessionLinkSurvivesTheModuleBeingRemovedAndAddedAgain) {
  auto store = NewStore();
  Fill(store.Get());
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Put());
  // The module is removed while the session still links it.
  ASSERT_EQ(modules->Remove(com::Variant("Vandrel7300")), S_OK);
  // An empty path writes to the master location.
  ASSERT_EQ(store->Serialize(""), S_OK);
  auto fresh = Create<IIviSoftwareModule>(kProgIdSoftwareModule);
  fresh->put_Name("Vandrel7300");
  fresh->put_Description("fresh");
  // The new module has the old one's name but is a different object with a different description.
  ASSERT_EQ(modules->Add(fresh.Get()), S_OK);
  ASSERT_EQ(store->Serialize(""), S_OK);

  auto read = NewStore();
  // An empty path reads from the master location, where the second write left the store.
  ASSERT_EQ(read->Deserialize(""), S_OK);
  com::ComPtr<IIviDriverSessionCollection> sessions;
  read->get_DriverSessions(sessions.Put());
  auto session = ItemOf<IIviDriverSessionCollection, IIviDriverSession>(sessions.Get(), com::Variant("benchsession"));
  ASSERT_TRUE(session);
  com::ComPtr<IIviSoftwareModule> linked;
  ASSERT_EQ(session->get_SoftwareModule(linked.Put()), S_OK);
  std::string description;
  linked->get_Description(&description);
  // The session comes back linked to the fresh module, so on read a session is bound to its module
  // by name, not to the removed object.
  EXPECT_EQ(description, "fresh");
}

// Lookups and changes of the collections: names without regard to case,
// 1-based indexes, and the failures the drivers and registration rely on.
TEST_F(StoreTest, CollectionLookupsAndTheirFailures) {
  auto store = NewStore();
  Fill(store.Get());
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Put());
  com::ComPtr<IIviPublishedAPICollection> apis;
  store->get_PublishedAPIs(apis.Put());

  // One call, the HRESULT it must return and, when given, text that the error description must
  // contain.
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expect;
    const char* descriptionPart;  // of the error object; null: not checked
  };
  // Builds a deferred lookup. The key is copied because moduleItem's parameter ends when it
  // returns. modules is reached by reference to the test's own pointer, which outlives every call.
  auto moduleItem = [&](com::Variant key) {
    return [&, key] {
      com::ComPtr<IIviSoftwareModule> m;
      return modules->get_Item(key, m.Put());
    };
  };
  // Does the same for published APIs, whose lookup takes name, major, minor and type. Missing
  // leaves a key out.
  auto apiItem = [&](com::Variant name, com::Variant major, com::Variant minor, com::Variant type) {
    return [&, name, major, minor, type] {
      com::ComPtr<IIviPublishedAPI> a;
      return apis->get_Item(name, major, minor, type, a.Put());
    };
  };
  // Makes an unlinked module that has only a name, for the Add cases.
  auto named = [](const char* name) {
    auto m = Create<IIviSoftwareModule>(kProgIdSoftwareModule);
    m->put_Name(name);
    return m;
  };
  // Cases run in order against one filled store. Every case but the last leaves the store
  // unchanged, and the last only adds an API, so each case sees what Fill made. Keys of either
  // integer width are accepted, and index 2 fails because the collection holds one module.
  const Case cases[] = {
      {"item by name, other case", moduleItem(com::Variant("VANDREL7300")), S_OK, nullptr},
      {"item by index", moduleItem(com::Variant(int16_t{1})), S_OK, nullptr},
      {"item of a missing name", moduleItem(com::Variant("vd7300")), IVICONFIG_E_NOT_FOUND,
       "no software module named \"vd7300\""},
      {"item at index 0", moduleItem(com::Variant(0)), IVICONFIG_E_NOT_FOUND, "index 0"},
      {"item past the end", moduleItem(com::Variant(2)), IVICONFIG_E_NOT_FOUND, "holds 1"},
      {"item without a key", moduleItem(Missing()), E_INVALIDARG, nullptr},
      {"add a name taken in another case", [&] { return modules->Add(named("VANDREL7300").Get()); },
       IVICONFIG_E_ALREADY_EXISTS, "already"},
      {"add without a name", [&] { return modules->Add(named("").Get()); }, E_INVALIDARG, nullptr},
      {"add null", [&] { return modules->Add(nullptr); }, E_INVALIDARG, nullptr},
      {"remove a missing name", [&] { return modules->Remove(com::Variant("vd7300")); }, IVICONFIG_E_NOT_FOUND,
       nullptr},
      {"api by all four keys", apiItem(com::Variant("ividriver"), com::Variant(1), com::Variant(0),
                                       com::Variant("ivi-c")),
       S_OK, nullptr},
      {"api by name alone", apiItem(com::Variant("IviDriver"), Missing(), Missing(), Missing()), S_OK, nullptr},
      {"api of another version", apiItem(com::Variant("IviDriver"), com::Variant(2), com::Variant(0), Missing()),
       IVICONFIG_E_NOT_FOUND, "IviDriver 2.0"},
      {"api added twice", [&] { return apis->Add(MakeApi("IVIDRIVER", 1, 0, "ivi-com").Get()); },
       IVICONFIG_E_ALREADY_EXISTS, nullptr},
      {"api of a new type", [&] { return apis->Add(MakeApi("IviDriver", 1, 0, "IVI-.NET").Get()); }, S_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the thread's error object first keeps an error left by an earlier case from being
    // read as this call's description.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.call(), c.expect);
    const std::string description = com::TakeErrorDescription();
    if (c.descriptionPart != nullptr) {
      EXPECT_NE(description.find(c.descriptionPart), std::string::npos) << description;
    }
  }
  int32_t count = 0;
  modules->get_Count(&count);
  EXPECT_EQ(count, 1) << "failed changes changed nothing";
  // Removal by the name in another case succeeds, and the count drops to zero.
  ASSERT_EQ(modules->Remove(com::Variant("VANDREL7300")), S_OK);
  modules->get_Count(&count);
  EXPECT_EQ(count, 0);
}

// Calls go through IDispatch by member name, as a script would make them.
TEST_F(StoreTest, LateBoundCallsReachTheStore) {
  auto store = NewStore();
  Fill(store.Get());
  com::Variant modules, module, name;
  ASSERT_EQ(com::GetProperty(store.Get(), "SoftwareModules", &modules), S_OK);
  // Item takes its key as an argument of the property get.
  ASSERT_EQ(com::GetProperty(modules.GetDispatch(), "Item", &module, {com::Variant("vandrel7300")}), S_OK);
  ASSERT_EQ(com::GetProperty(module.GetDispatch(), "Prefix", &name), S_OK);
  EXPECT_EQ(name.GetString(), "Vandrel7300");
  com::Variant apis, api;
  ASSERT_EQ(com::GetProperty(store.Get(), "PublishedAPIs", &apis), S_OK);
  // The four keys of an API lookup are passed by position.
  ASSERT_EQ(com::GetProperty(apis.GetDispatch(), "Item", &api,
                             {com::Variant("IviDriver"), com::Variant(1), com::Variant(0), com::Variant("IVI-C")}),
            S_OK);
  // A failing method reaches the late-bound caller as a failing HRESULT. none.xml is never
  // written, so the read fails.
  EXPECT_NE(com::CallMethod(store.Get(), "Deserialize", {com::Variant(File("none.xml").string())}), S_OK);
}

TEST_F(StoreTest, MalformedFileIsReportedWithFileAndLineAndLeftAlone) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* problem;
  };
  const std::string head = "<?xml version=\"1.0\"?>\n<IviConfigStore version=\"1\">\n";
  const std::string tail = "</IviConfigStore>\n";
  const Case cases[] = {
      {"not XML", "<?xml version=\"1.0\"?>\n<IviConfigStore>\n  <SoftwareModules>\n</IviConfigStore>\n", 4,
       "mismatch"},
      {"empty file", "", 1, "element"},
      {"other root", "<?xml version=\"1.0\"?>\n<Store/>\n", 2, "root element"},
      {"text in a section", head + "  <LogicalNames>oops</LogicalNames>\n" + tail, 3, "unexpected text"},
      {"text in a section beside unknown elements",
       head + "  <Drivers/>\n  <LogicalNames><Vendor/>\n    <Vendor/>oops</LogicalNames>\n" + tail, 5,
       "unexpected text in <LogicalNames>"},
      {"text in an item that holds items", head + "  <DriverSessions>\n    <DriverSession name=\"s\">\n" +
                                                "      <Vendor/>oops</DriverSession>\n  </DriverSessions>\n" + tail,
       5, "unexpected text in <DriverSession>"},
      {"item without a name", head + "  <HardwareAssets>\n    <HardwareAsset ioResourceDescriptor=\"x\"/>\n" +
                                  "  </HardwareAssets>\n" + tail,
       4, "has no name"},
      {"item without a name among unknown content",
       head + "  <Vendor a=\"1\"/>\n  <LogicalNames vendor=\"x\">\n    <Vendor/>\n" +
           "    <LogicalName session=\"s\" vendor=\"y\"/>\n  </LogicalNames>\n" + tail,
       6, "<LogicalName> has no name"},
      {"number that is not one",
       head + "  <SoftwareModules>\n    <SoftwareModule name=\"m\">\n      <PhysicalName name=\"N1!C\">\n" +
           "        <PhysicalRange name=\"Range\" min=\"1\" max=\"four\"/>\n      </PhysicalName>\n" +
           "    </SoftwareModule>\n  </SoftwareModules>\n" + tail,
       6, "max=\"four\" is not a whole number"},
      {"number too big", head + "  <DriverSessions>\n    <DriverSession name=\"s\">\n" +
                             "      <VirtualName name=\"v\"><VirtualRange name=\"r\" min=\"4294967296\"/></VirtualName>\n" +
                             "    </DriverSession>\n  </DriverSessions>\n" + tail,
       5, "min=\"4294967296\""},
      {"flag that is not one", head + "  <DriverSessions>\n\n    <DriverSession name=\"s\" simulate=\"yes\"/>\n" +
                                   "  </DriverSessions>\n" + tail,
       5, "simulate=\"yes\" is neither true nor false"},
      {"name twice in other case", head + "  <LogicalNames>\n    <LogicalName name=\"Bench\"/>\n" +
                                       "    <LogicalName name=\"BENCH\"/>\n  </LogicalNames>\n" + tail,
       5, "a second logical name named \"BENCH\""},
  };
  // Each case writes its own text to the same file and reads it into a freshly filled store.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = File("bad.xml");
    WriteText(file, c.text);
    auto store = NewStore();
    // The store is filled before the read, so a failed read that cleared or half-loaded the store
    // would change the dump.
    Fill(store.Get());
    const std::string before = Dump(store.Get());
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(store->Deserialize(file.string()), IVICONFIG_E_MALFORMED_FILE);
    const std::string description = com::TakeErrorDescription();
    // rfind from position 0 matches only at the start, so the description has to begin with
    // "path:line: ".
    EXPECT_EQ(description.rfind(file.string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << description;
    EXPECT_NE(description.find(c.problem), std::string::npos) << description;
    EXPECT_EQ(Dump(store.Get()), before) << "a failed read leaves the store as it was";
    // The file is read back to check that the failed read neither rewrote nor repaired it.
    EXPECT_EQ(ReadText(file), c.text) << "nothing rewrites the file";
  }
}

// What the file holds beyond what this software reads stays through a read
// and a write, each part on the same element and in its order; it goes with
// the item it stood on; items made here carry none.
TEST_F(StoreTest, UnknownAttributesAndElementsSurviveAWrite) {
  const std::filesystem::path file = File("unknown.xml");
  // The file text and both parts lists come from unknown_content.h. kRemovableParts are expected
  // to vanish once the items removed below are gone.
  WriteText(file, kStoreWithUnknownContent);
  auto store = NewStore();
  ASSERT_EQ(store->Deserialize(file.string()), S_OK) << com::TakeErrorDescription();
  // Despite the unknown content around it, the logical name "Bench" still links the session
  // "Bench".
  EXPECT_NE(Dump(store.Get()).find("logical \"Bench\" \"\" session=\"Bench\""), std::string::npos)
      << Dump(store.Get());
  ASSERT_EQ(store->Serialize(file.string()), S_OK);
  const std::string written = ReadText(file);
  ExpectParts(written, kKeptParts);
  // Before any removal, both lists are present after a write.
  ExpectParts(written, kRemovableParts);

  // A new asset added here has to carry no unknown content in the written file.
  auto asset = Create<IIviHardwareAsset>(kProgIdHardwareAsset);
  asset->put_Name("New");
  com::ComPtr<IIviHardwareAssetCollection> assets;
  store->get_HardwareAssets(assets.Put());
  AddTo(assets.Get(), asset);
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Put());
  auto module = ItemOf<IIviSoftwareModuleCollection, IIviSoftwareModule>(modules.Get(), com::Variant(1));
  ASSERT_TRUE(module);
  com::ComPtr<IIviPhysicalNameCollection> physicalNames;
  module->get_PhysicalNames(physicalNames.Put());
  // Removing this physical name, and the logical name below, is what takes the removable parts out
  // of the file.
  ASSERT_EQ(physicalNames->Remove(com::Variant("N2!C")), S_OK);
  com::ComPtr<IIviLogicalNameCollection> logicalNames;
  store->get_LogicalNames(logicalNames.Put());
  ASSERT_EQ(logicalNames->Remove(com::Variant("Bench")), S_OK);
  ASSERT_EQ(store->Serialize(file.string()), S_OK);
  const std::string changed = ReadText(file);
  ExpectParts(changed, kKeptParts);
  ExpectNoParts(changed, kRemovableParts);
  // Only the new asset's element is checked for carrying known content alone.
  ExpectOnlyKnownContent(changed, "/IviConfigStore/HardwareAssets/HardwareAsset[@name='New']", 3);

  // A second round writes the same text.
  auto again = NewStore();
  // Reading the changed file and writing it again has to give the same text, so a write is stable.
  ASSERT_EQ(again->Deserialize(file.string()), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(again->Serialize(File("again.xml").string()), S_OK);
  EXPECT_EQ(ReadText(File("again.xml")), changed);
}

TEST_F(StoreTest, MissingFileIsAnEmptyStoreOnlyAtTheMasterLocation) {
  auto store = NewStore();
  Fill(store.Get());
  // A missing file at an explicit path is an error, and the store keeps the items Fill put there.
  EXPECT_EQ(store->Deserialize(File("missing.xml").string()), IVICONFIG_E_FILE_NOT_FOUND);
  EXPECT_NE(Dump(store.Get()), "");
  // An empty path means the master location. Under this test's root that file is absent, so the
  // read succeeds and clears the store, and the dump becomes empty.
  ASSERT_EQ(store->Deserialize(""), S_OK);
  EXPECT_EQ(Dump(store.Get()), "");
  std::string master;
  store->get_MasterLocation(&master);
  EXPECT_FALSE(std::filesystem::exists(master)) << "reading creates nothing";
}

TEST_F(StoreTest, MasterLocationFollowsTheIviRootFolder) {
  auto store = NewStore();
  std::string location;
  // With no registry value set, the location lies under the common application data folder.
  ASSERT_EQ(store->get_MasterLocation(&location), S_OK);
  EXPECT_EQ(location, (os::CommonAppData() / "IVI" / "Data" / "IviConfigurationStore.xml").string());

  const std::filesystem::path ivRoot = root_.Path() / "opt" / "ivi";
  // Setting the root folder value in the machine hive changes what the same store object reports
  // next, so the location is looked up on each call, not fixed when the store is created.
  ASSERT_TRUE(os::reg::SetValue(os::reg::Hive::LocalMachine, "Software\\IVI", "IviStandardRootDir",
                                os::reg::Value::String(ivRoot.string())));
  ASSERT_EQ(store->get_MasterLocation(&location), S_OK);
  EXPECT_EQ(location, (ivRoot / "Data" / "IviConfigurationStore.xml").string());
  Fill(store.Get());
  ASSERT_EQ(store->Serialize(""), S_OK);
  // The test creates neither ivRoot nor its Data folder, so writing to the master location creates
  // the missing folders.
  EXPECT_TRUE(std::filesystem::exists(ivRoot / "Data" / "IviConfigurationStore.xml"));
}

// A writer killed at any moment leaves either the old store or the new one,
// whole. The child writes two different stores in turn as fast as it can.
TEST_F(StoreTest, KillDuringSerializeLeavesAWholeFile) {
  const std::filesystem::path file = File("killed.xml");
  auto small = NewStore();
  Fill(small.Get());
  // The small store is written first so the file is whole before any child starts.
  ASSERT_EQ(small->Serialize(file.string()), S_OK);
  const std::string smallDump = Dump(small.Get());
  // A second store, large enough that a write takes a while.
  auto large = NewStore();
  Fill(large.Get());
  com::ComPtr<IIviHardwareAssetCollection> assets;
  large->get_HardwareAssets(assets.Put());
  for (int i = 0; i < 2000; ++i) {
    auto asset = Create<IIviHardwareAsset>(kProgIdHardwareAsset);
    asset->put_Name("asset " + std::to_string(i));
    asset->put_IOResourceDescriptor(std::string(100, 'x'));
    ASSERT_EQ(assets->Add(asset.Get()), S_OK);
  }
  // The two dumps differ, so the check below tells which store was read.
  const std::string largeDump = Dump(large.Get());

  // A fixed seed makes the kill delays the same on every run.
  std::mt19937 random(7);
  // Delays range from 0.2 ms to 20 ms.
  std::uniform_int_distribution<int> delayUs(200, 20000);
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    // The child writes the large and small stores in turn without pause. It returns false only
    // when a write fails; otherwise it runs until it is killed.
    os::testing::ChildProcess writer([&] {
      for (;;) {
        if (large->Serialize(file.string()) != S_OK || small->Serialize(file.string()) != S_OK) return false;
      }
    });
    ASSERT_TRUE(writer.Started());
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    // The kill lands at a random point in the write cycle.
    writer.Kill();
    auto read = NewStore();
    // The parent reads the file after each kill. A torn file would fail to read here or would
    // match neither dump.
    ASSERT_EQ(read->Deserialize(file.string()), S_OK) << com::TakeErrorDescription();
    const std::string dump = Dump(read.Get());
    EXPECT_TRUE(dump == smallDump || dump == largeDump);
  }
}

}  // namespace
}  // namespace ivi::config::testing
