// Option strings, the configuration store's reading and channel names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "ivibase/driver_config.h"
#include "ivibase/ivi_status.h"
#include "ivibase/vi_exception.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace ivicom {
namespace {

// One table row: the text given to ParseOptionString, the HRESULT it must return, and the whole
// DriverOptions expected afterwards, starting from a default-constructed value. On error rows it
// also shows how many options were applied before the failure.
struct OptionCase {
  const char* text;
  HRESULT result;
  DriverOptions expected;  // the options after the parse, from the defaults
};

// Each row states only the fields it changes. The captureless lambda converts to this function
// pointer and is applied to a default-constructed DriverOptions.
DriverOptions With(void (*change)(DriverOptions&)) {
  DriverOptions options;
  change(options);
  return options;
}

// From the rows: names and flag words compare without case (VI_TRUE, vi_false, True). Spaces and
// tabs around names and values are trimmed, and empty items between commas are skipped. A repeated
// option keeps its last value: "Cache=0,Cache=1" ends at the default, so Cache defaults to true.
// "InterchangeCheck=0" is accepted and leaves that field at its default. "==Simulate=1" and
// "Simulate=1=0" both read as Simulate=1, while a lone "=" or " =1" has no name. A value of only
// spaces counts as missing, "yes" is not a flag word, and an unknown keyword such as Timeout is a
// bad name.
TEST(OptionString, Cases) {
  const DriverOptions defaults;
  const OptionCase cases[] = {
      {"", S_OK, defaults},
      {"Simulate=true, DriverSetup=HashCode:FFFF", S_OK, With([](DriverOptions& o) {
         o.Simulate = true;
         o.DriverSetup = "HashCode:FFFF";
       })},
      {"simulate = VI_TRUE", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      {"driversetup=hashcode:ff", S_OK, With([](DriverOptions& o) { o.DriverSetup = "hashcode:ff"; })},
      {"Cache=0,Cache=1", S_OK, defaults},
      {"RangeCheck=FALSE,QueryInstrStatus=1,Cache=vi_false,RecordCoercions=True,InterchangeCheck=0", S_OK,
       With([](DriverOptions& o) {
         o.RangeCheck = false;
         o.QueryInstrStatus = true;
         o.Cache = false;
         o.RecordCoercions = true;
       })},
      {",,Simulate=1,, ,", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      {"==Simulate=1", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      {"Simulate=1=0", S_OK, With([](DriverOptions& o) { o.Simulate = true; })},
      // Everything after the keyword keeps its case, so a flag behind it still
      // compares without case.
      {"DriverSetup=Mixed Case , simulate=True", S_OK, With([](DriverOptions& o) {
         o.Simulate = true;
         o.DriverSetup = "Mixed Case";
       })},
      {"\tCache\t=\t0\t", S_OK, With([](DriverOptions& o) { o.Cache = false; })},
      {"Simulate", E_IVI_MISSING_OPTION_VALUE, defaults},
      {"=", E_IVI_MISSING_OPTION_NAME, defaults},
      {" =1", E_IVI_MISSING_OPTION_NAME, defaults},
      {"Cache=  ", E_IVI_MISSING_OPTION_VALUE, defaults},
      {"Simulate=yes", E_IVI_BAD_OPTION_VALUE, defaults},
      {"Timeout=10", E_IVI_BAD_OPTION_NAME, defaults},
      // Every option is split before any applies; applying stops at the first error.
      {"Simulate=1,Cache", E_IVI_MISSING_OPTION_VALUE, defaults},
      {"Simulate=1,Timeout=10,Cache=0", E_IVI_BAD_OPTION_NAME, With([](DriverOptions& o) { o.Simulate = true; })},
  };
  // A fresh default value for each row keeps one row's result out of the next. The row's text
  // labels any failure.
  for (const OptionCase& c : cases) {
    DriverOptions options;
    EXPECT_EQ(ParseOptionString(c.text, options), c.result) << c.text;
    EXPECT_EQ(options, c.expected) << c.text;
  }
}

// std::nullopt means no option string at all. The call returns S_OK and the Simulate already set
// on the passed options stays true instead of being reset to the default.
TEST(OptionString, NoStringChangesNothing) {
  DriverOptions options;
  options.Simulate = true;
  EXPECT_EQ(ParseOptionString(std::nullopt, options), S_OK);
  EXPECT_TRUE(options.Simulate);
}

// Forty-one options and a value of 1000 characters are parsed, so neither the option count nor the
// value length is cut short. The last Cache=1 wins over the forty Cache=0 before it, and the long
// DriverSetup comes back whole.
TEST(OptionString, LongStringsAndManyOptions) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Cache=0,";
  const std::string setup(1000, 'x');
  text += "Cache=1,DriverSetup=" + setup;
  DriverOptions options;
  EXPECT_EQ(ParseOptionString(text, options), S_OK);
  EXPECT_TRUE(options.Cache);
  EXPECT_EQ(options.DriverSetup, setup);
}

}  // namespace
}  // namespace ivicom

// ---------------------------------------------------------------- the configuration store

namespace ivicom {
namespace {

using namespace ivi::config;

// Creates the object by ProgID and records a non-fatal failure naming the ProgID if the call is
// not S_OK. The pointer is returned as it is, even if empty, so callers such as SetUp can assert
// on it.
template <class T>
com::ComPtr<T> Make(std::string_view progId) {
  com::ComPtr<T> item;
  EXPECT_EQ(com::CreateInstance(progId, item), S_OK) << progId;
  return item;
}

// A store with the driver's software module (physical names N1!C with the
// range 1-2, and N2!C1), a hardware asset, a driver session with virtual
// names (Out with the range 1-2 from physical index 1, and Load), and the
// logical name MyPower, written to the master location.
class ConfigStoreTest : public ::testing::Test {
 protected:
  // init_ and root_ are already built as members before this runs. If COM initialisation failed,
  // the test stops here. master_ receives the file path that Serialize writes and that
  // MalformedStoreNeverFailsAndIsNotRewritten overwrites with raw text.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(init_.Result()));
    store_ = Make<IIviConfigStore>(kProgIdConfigStore);
    ASSERT_TRUE(store_);
    ASSERT_EQ(store_->get_MasterLocation(&master_), S_OK);
  }
  // Takes any error description left on this thread, so one test's error object never shows up in
  // the next.
  void TearDown() override { com::TakeErrorDescription(); }

  // Objects are filled from the inside out: ranges go into names, names into the module, and the
  // module into the store. The session refers to the module and the asset through putref.
  // Serialize("") writes the result to the master location. Because ASSERT returns from this void
  // function, a failed Add leaves the store unwritten.
  void WriteFixture() {
    auto module = Make<IIviSoftwareModule>(kProgIdSoftwareModule);
    module->put_Name("Vandrel7300");
    com::ComPtr<IIviPhysicalNameCollection> physicalNames;
    module->get_PhysicalNames(physicalNames.Put());
    auto ranged = Make<IIviPhysicalName>(kProgIdPhysicalName);
    ranged->put_Name("N1!C");
    com::ComPtr<IIviPhysicalRangeCollection> physicalRanges;
    ranged->get_PhysicalRanges(physicalRanges.Put());
    auto range = Make<IIviPhysicalRange>(kProgIdPhysicalRange);
    range->put_Name("Channels");
    // The range 1 to 2 on "N1!C" expands into the physical names N1!C1 and N1!C2, as
    // LogicalNameGivesItsSessionAndNames expects.
    range->put_Min(1);
    range->put_Max(2);
    ASSERT_EQ(physicalRanges->Add(range.Get()), S_OK);
    ASSERT_EQ(physicalNames->Add(ranged.Get()), S_OK);
    auto single = Make<IIviPhysicalName>(kProgIdPhysicalName);
    single->put_Name("N2!C1");
    ASSERT_EQ(physicalNames->Add(single.Get()), S_OK);
    com::ComPtr<IIviSoftwareModuleCollection> modules;
    store_->get_SoftwareModules(modules.Put());
    ASSERT_EQ(modules->Add(module.Get()), S_OK);

    auto asset = Make<IIviHardwareAsset>(kProgIdHardwareAsset);
    asset->put_Name("Supply");
    asset->put_IOResourceDescriptor("GPIB0::5::INSTR");
    com::ComPtr<IIviHardwareAssetCollection> assets;
    store_->get_HardwareAssets(assets.Put());
    ASSERT_EQ(assets->Add(asset.Get()), S_OK);

    auto session = Make<IIviDriverSession>(kProgIdDriverSession);
    session->put_Name("SupplySession");
    session->putref_SoftwareModule(module.Get());
    session->putref_HardwareAsset(asset.Get());
    // These session options are loaded only when ReadConfigStore reaches the session through the
    // logical name.
    session->put_Simulate(VARIANT_TRUE);
    session->put_Cache(VARIANT_FALSE);
    session->put_DriverSetup("HashCode:C");
    com::ComPtr<IIviVirtualNameCollection> virtualNames;
    session->get_VirtualNames(virtualNames.Put());
    auto out = Make<IIviVirtualName>(kProgIdVirtualName);
    out->put_Name("Out");
    out->put_MapTo("N1!C");
    com::ComPtr<IIviVirtualRangeCollection> virtualRanges;
    out->get_VirtualRanges(virtualRanges.Put());
    auto virtualRange = Make<IIviVirtualRange>(kProgIdVirtualRange);
    virtualRange->put_Name("Outs");
    virtualRange->put_Min(1);
    virtualRange->put_Max(2);
    // Starting at physical index 1, Out1 maps to N1!C1 and Out2 to N1!C2. There is no Out3,
    // because the range ends at 2.
    virtualRange->put_StartingPhysicalIndex(1);
    ASSERT_EQ(virtualRanges->Add(virtualRange.Get()), S_OK);
    ASSERT_EQ(virtualNames->Add(out.Get()), S_OK);
    auto load = Make<IIviVirtualName>(kProgIdVirtualName);
    load->put_Name("Load");
    load->put_MapTo("N2!C1");
    ASSERT_EQ(virtualNames->Add(load.Get()), S_OK);
    com::ComPtr<IIviDriverSessionCollection> sessions;
    store_->get_DriverSessions(sessions.Put());
    ASSERT_EQ(sessions->Add(session.Get()), S_OK);

    auto logical = Make<IIviLogicalName>(kProgIdLogicalName);
    logical->put_Name("MyPower");
    logical->putref_Session(session.Get());
    com::ComPtr<IIviLogicalNameCollection> logicalNames;
    store_->get_LogicalNames(logicalNames.Put());
    ASSERT_EQ(logicalNames->Add(logical.Get()), S_OK);
    ASSERT_EQ(store_->Serialize(""), S_OK) << com::TakeErrorDescription();
  }

  // Flattens the configuration's physical names into strings, in the store's order, for a single
  // vector comparison.
  static std::vector<std::string> PhysicalNames(const CDriverConfig& config) {
    std::vector<std::string> names;
    for (const auto& name : config.PhysicalNames()) names.push_back(name->Name());
    return names;
  }
  // Each entry is written as "virtual>physical", for example "Out1>N1!C1".
  static std::vector<std::string> VirtualPairs(const CDriverConfig& config) {
    std::vector<std::string> pairs;
    for (const auto& name : config.VirtualNames()) pairs.push_back(name->Name() + ">" + name->MapTo());
    return pairs;
  }

  // Declared first, so it is built before init_ and store_ and destroyed after them. store_ is
  // released before init_ goes away.
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize init_;
  com::ComPtr<IIviConfigStore> store_;
  std::string master_;
};

// "mypower" finds the logical name MyPower without regard to case, while LogicalName reports the
// stored spelling. The session sets Cache false, and the option string's Cache=1 sets it back to
// the default true. So the expected options are the defaults plus Simulate and DriverSetup, and
// InitialOptions matches them right after the read.
TEST_F(ConfigStoreTest, LogicalNameGivesItsSessionAndNames) {
  WriteFixture();
  CDriverConfig config;
  ASSERT_TRUE(config.HasStore());
  config.ReadConfigStore("Vandrel7300", "Cache=1", "mypower");
  EXPECT_EQ(config.IoResourceDescriptor(), "GPIB0::5::INSTR");
  EXPECT_EQ(config.LogicalName(), "MyPower");
  DriverOptions expected;
  expected.Simulate = true;
  expected.DriverSetup = "HashCode:C";
  EXPECT_EQ(config.CurrentOptions(), expected);  // Cache from the store, turned on again by the option string
  EXPECT_EQ(config.InitialOptions(), expected);
  EXPECT_EQ(PhysicalNames(config), (std::vector<std::string>{"N1!C1", "N1!C2", "N2!C1"}));
  EXPECT_EQ(VirtualPairs(config), (std::vector<std::string>{"Out1>N1!C1", "Out2>N1!C2", "Load>N2!C1"}));

  // Then a resource descriptor: the session's names and options are gone.
  config.ReadConfigStore("Vandrel7300", std::nullopt, "ASRL1::INSTR");
  // A plain descriptor is taken as the resource. The logical name is cleared, the options fall
  // back to the defaults, and the virtual names are emptied. The module's physical names stay,
  // since the driver name is the same.
  EXPECT_EQ(config.IoResourceDescriptor(), "ASRL1::INSTR");
  EXPECT_EQ(config.LogicalName(), "");
  EXPECT_EQ(config.CurrentOptions(), DriverOptions{});
  EXPECT_EQ(PhysicalNames(config), (std::vector<std::string>{"N1!C1", "N1!C2", "N2!C1"}));
  EXPECT_TRUE(VirtualPairs(config).empty());
}

// An absent or empty name resolves to "". Virtual names match without case and resolve to their
// physical name. Physical names match without case and come back in the store's spelling. Out3
// lies past the virtual range 1-2, so it counts as unknown, like N9!C9.
TEST_F(ConfigStoreTest, ChannelNamesResolveThroughTheStore) {
  WriteFixture();
  CDriverConfig config;
  config.ReadConfigStore("Vandrel7300", std::nullopt, "MyPower");
  struct Case {
    std::optional<std::string_view> name;
    const char* physical;  // null: unknown channel
  };
  const Case cases[] = {
      {std::nullopt, ""}, {"", ""},           {"out2", "N1!C2"},   {"LOAD", "N2!C1"},
      {"n1!c1", "N1!C1"}, {"N2!C1", "N2!C1"}, {"N9!C9", nullptr},  {"Out3", nullptr},
  };
  for (const Case& c : cases) {
    // The label doubles as the argument expected on the exception. "(none)" is used only for the
    // nullopt row, which does not throw.
    const std::string label(c.name.value_or("(none)"));
    try {
      EXPECT_EQ(config.ResolveChannelName(c.name), c.physical) << label;
    } catch (const CViException& e) {
      EXPECT_EQ(c.physical, nullptr) << label;
      EXPECT_EQ(e.Code(), E_IVI_UNKNOWN_CHANNEL_NAME) << label;
      EXPECT_EQ(e.Argument(), std::optional<std::string>(label)) << label;
    }
  }
}

// An unknown option name throws E_IVI_BAD_OPTION_NAME both through a logical name (the session
// path) and through a plain descriptor. ADD_FAILURE marks a call that returned without throwing.
TEST_F(ConfigStoreTest, OptionErrorsFailOnEitherPath) {
  WriteFixture();
  CDriverConfig config;
  for (const char* resource : {"MyPower", "GPIB0::5::INSTR"}) {
    try {
      config.ReadConfigStore("Vandrel7300", "Simulate=1,Speed=9", resource);
      ADD_FAILURE() << resource;
    } catch (const CViException& e) {
      EXPECT_EQ(e.Code(), E_IVI_BAD_OPTION_NAME) << resource;
    }
  }
}

// "OtherDriver" has no software module in the store, so "MyPower" is taken as the descriptor even
// though it is a logical name. The option string still applies, and no physical names are loaded.
TEST_F(ConfigStoreTest, UnregisteredDriverFallsBackToTheResourceName) {
  WriteFixture();
  CDriverConfig config;
  config.ReadConfigStore("OtherDriver", "Simulate=1", "MyPower");
  EXPECT_EQ(config.IoResourceDescriptor(), "MyPower");
  EXPECT_EQ(config.LogicalName(), "");
  EXPECT_TRUE(config.CurrentOptions().Simulate);
  EXPECT_TRUE(config.PhysicalNames().Count() == 0);
  // With a store, a name it does not know is unknown.
  EXPECT_THROW(config.ResolveChannelName("N1!C1"), CViException);
}

// The master file is overwritten with unterminated XML before any read. ReadConfigStore does not
// throw: it falls back to the resource name and still applies the option string. The inner scope
// destroys the configuration before the file is compared, so neither the read nor the destruction
// writes back to it.
TEST_F(ConfigStoreTest, MalformedStoreNeverFailsAndIsNotRewritten) {
  const std::string garbage = "<IviConfigStore><SoftwareModules><oops";
  os::testing::WriteText(master_, garbage);
  {
    CDriverConfig config;
    config.ReadConfigStore("Vandrel7300", "Cache=0", "MyPower");
    EXPECT_EQ(config.IoResourceDescriptor(), "MyPower");
    EXPECT_FALSE(config.CurrentOptions().Cache);
  }
  EXPECT_EQ(os::testing::ReadText(master_), garbage);
}

TEST_F(ConfigStoreTest, WithoutAStoreNamesPassUnchanged) {
  // COM is not initialised on a fresh thread: the store cannot be created.
  std::thread([] {
    // Without a store, the resource name and the option string are still used, and every channel
    // name resolves to itself. The EXPECTs inside the thread are recorded for this test, because
    // join waits for the thread to finish before the test ends.
    CDriverConfig config;
    EXPECT_FALSE(config.HasStore());
    config.ReadConfigStore("Vandrel7300", "Simulate=true", "MyPower");
    EXPECT_EQ(config.IoResourceDescriptor(), "MyPower");
    EXPECT_TRUE(config.CurrentOptions().Simulate);
    EXPECT_EQ(config.ResolveChannelName("Anything"), "Anything");
  }).join();
}

}  // namespace
}  // namespace ivicom
