// The registry settings control as a host creates it (by ProgID through the
// COM runtime, from the build tree's registry): its settings, the values it
// reads and writes under both roots, its persistence and its property page.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cellarix/cellarix_tlb.h"
#include "com/activation.h"
#include "com/persist.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "property_stream.h"
#include "settings_key.h"

namespace cellarix {
namespace {

using com::ComPtr;
using com::Variant;
using os::reg::Hive;

// Each test gets its own state root and a control created by ProgID. TearDown releases the control
// before dropping the root.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<os::testing::ScopedStateRoot>(true);
    ASSERT_EQ(com::CreateInstance(kProgIdRegisCtrl, control), S_OK);
  }
  void TearDown() override {
    control.Reset();
    root_.reset();
  }

  // Reads the registry directly, not through the control, so tests see what was really stored.
  static std::optional<os::reg::Value> Stored(Hive hive, const std::string& path, const std::string& name) {
    return os::reg::GetValue(hive, path, name);
  }
  // The -12345 start value makes an untouched output visible. A failing HRESULT is reported, but
  // the test carries on. Missing means no default was given.
  int32_t Long(const std::string& name, const Variant& fallback = Variant::Missing()) {
    int32_t value = -12345;
    EXPECT_EQ(control->get_LongData(name, fallback, &value), S_OK);
    return value;
  }
  // Same pattern as Long, for DblData.
  double Dbl(const std::string& name, const Variant& fallback = Variant::Missing()) {
    double value = -12345;
    EXPECT_EQ(control->get_DblData(name, fallback, &value), S_OK);
    return value;
  }
  // Same pattern as Long, for StrData; "unset" shows an untouched output.
  std::string Str(const std::string& name, const Variant& fallback = Variant::Missing()) {
    std::string value = "unset";
    EXPECT_EQ(control->get_StrData(name, fallback, &value), S_OK);
    return value;
  }

  com::ScopedCoInitialize coInit_;  // COM on the test thread, as in a host program
  // Declared after coInit_, so the state root and the control are destroyed before COM is
  // uninitialised.
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
  ComPtr<IRegisCtrl> control;
};

// The default vendor and app name joined by SettingsKeyPath; the app name's backslash puts two
// levels under the vendor.
constexpr const char* kDefaultKey = "SOFTWARE\\Vandrel\\Your App Name\\1.0";

// ---------------------------------------------------------------- registration, settings

TEST(Registration, EveryProgIdNamesItsClass) {
  // Not a fixture test, so it sets up COM and its own state root.
  com::ScopedCoInitialize coInit;
  os::testing::ScopedStateRoot root(true);
  // Each plain and versioned ProgID must resolve to its class and also create an object.
  const std::pair<std::string_view, CLSID> cases[] = {
      {kProgIdRegisCtrl, CLSID_RegisCtrl},
      {kProgIdRegisCtrlVersioned, CLSID_RegisCtrl},
      {kProgIdPropPage, CLSID_PropPage},
      {kProgIdPropPageVersioned, CLSID_PropPage},
  };
  for (const auto& [progId, clsid] : cases) {
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(progId, &found), S_OK) << progId;
    EXPECT_EQ(found, clsid) << progId;
    ComPtr<IUnknown> object;
    EXPECT_EQ(com::CreateInstance(progId, object), S_OK) << progId;
  }
  // The control's class key. The registry script's control entry adds the MiscStatus and Control
  // subkeys, and a TypeLib subkey that the property page's script leaves out.
  const std::string key = "CLSID\\{3EBE17CF-B9CB-11D1-B3CA-0080ADB715F2}";
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, key + "\\MiscStatus\\1", "")->text, "132497");
  EXPECT_TRUE(os::reg::KeyExists(Hive::ClassesRoot, key + "\\Control"));
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, key + "\\TypeLib", "")->text,
            "{3EBE17C0-B9CB-11D1-B3CA-0080ADB715F2}");
  // CurVer links the version-independent ProgID to the versioned one.
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, "Cellarix.RegisCtrl\\CurVer", "")->text, "Cellarix.RegisCtrl.1");
}

// A new control has Branch 0, so RegCreate must build both the intermediate level and the leaf
// under HKEY_LOCAL_MACHINE only.
TEST_F(ControlTest, StartsWithItsDefaultsAndCreatesTheNestedKey) {
  int32_t branch = -1;
  std::string vendor, appName;
  EXPECT_EQ(control->get_Branch(&branch), S_OK);
  EXPECT_EQ(control->get_Vendor(&vendor), S_OK);
  EXPECT_EQ(control->get_AppName(&appName), S_OK);
  EXPECT_EQ(branch, REGBRANCH_HKLM);
  EXPECT_EQ(vendor, "Vandrel");
  EXPECT_EQ(appName, "Your App Name\\1.0");
  EXPECT_EQ(control->RegCreate(), S_OK);
  EXPECT_TRUE(os::reg::KeyExists(Hive::LocalMachine, "SOFTWARE\\Vandrel\\Your App Name"));
  EXPECT_TRUE(os::reg::KeyExists(Hive::LocalMachine, kDefaultKey));
  EXPECT_FALSE(os::reg::KeyExists(Hive::CurrentUser, kDefaultKey));
}

// ---------------------------------------------------------------- values under both roots

TEST_F(ControlTest, EveryValueKindRoundTripsUnderBothBranches) {
  // Both passes use the same vendor and app name, so the second pass creates the same path under
  // the other root.
  for (const auto& [branch, hive] : {std::pair{REGBRANCH_HKLM, Hive::LocalMachine}, {REGBRANCH_HKCU, Hive::CurrentUser}}) {
    SCOPED_TRACE(branch);
    ASSERT_EQ(control->put_Branch(branch), S_OK);
    ASSERT_EQ(control->put_Vendor("Acme"), S_OK);
    ASSERT_EQ(control->put_AppName("Bench\\2.0"), S_OK);
    ASSERT_EQ(control->RegCreate(), S_OK);
    const std::string key = "SOFTWARE\\Acme\\Bench\\2.0";

    // Count is stored as a DWORD with -5's bit pattern 0xFFFFFFFB, Gain as the six-decimal text of
    // 2.5, and Port as written.
    EXPECT_EQ(control->put_LongData("Count", Variant::Missing(), -5), S_OK);
    EXPECT_EQ(control->put_DblData("Gain", Variant::Missing(), 2.5), S_OK);
    EXPECT_EQ(control->put_StrData("Port", Variant::Missing(), "ASRL/dev/ttyUSB0::INSTR"), S_OK);
    EXPECT_EQ(Stored(hive, key, "Count"), os::reg::Value::Dword(0xFFFFFFFB));
    EXPECT_EQ(Stored(hive, key, "Gain"), os::reg::Value::String("2.500000"));
    EXPECT_EQ(Stored(hive, key, "Port"), os::reg::Value::String("ASRL/dev/ttyUSB0::INSTR"));

    // Read back through a fresh open of the key.
    ASSERT_EQ(control->RegClose(), S_OK);
    // The second read path needs the key that RegCreate made to exist, or every read would give
    // its default.
    ASSERT_EQ(control->RegOpen(), S_OK);
    EXPECT_EQ(Long("Count"), -5);
    EXPECT_EQ(Dbl("Gain"), 2.5);
    EXPECT_EQ(Str("Port"), "ASRL/dev/ttyUSB0::INSTR");
    EXPECT_EQ(control->RegClose(), S_OK);
  }
}

// Defaults are Variants converted to the requested type; Missing gives 0 or empty text.
TEST_F(ControlTest, ReadsGiveTheirDefaultWhenTheValueIsMissingOrDoesNotFit) {
  ASSERT_EQ(control->RegCreate(), S_OK);
  // With their terminators these hold 300, 256 and 257 bytes. Long300 is too long for a long and
  // for the 256-byte StrData buffer. Text255 fits that buffer exactly, and Text256 is one byte
  // over.
  ASSERT_TRUE(os::reg::SetValue(Hive::LocalMachine, kDefaultKey, "Long300", os::reg::Value::String(std::string(299, 'x'))));
  ASSERT_TRUE(os::reg::SetValue(Hive::LocalMachine, kDefaultKey, "Text255", os::reg::Value::String(std::string(255, 'y'))));
  ASSERT_TRUE(os::reg::SetValue(Hive::LocalMachine, kDefaultKey, "Text256", os::reg::Value::String(std::string(256, 'z'))));
  EXPECT_EQ(Long("Missing", Variant(std::string("7"))), 7);  // the default converted
  EXPECT_EQ(Long("Long300", Variant(int32_t{9})), 9);          // more than four bytes
  EXPECT_EQ(Long("Missing"), 0);                               // no default given
  EXPECT_EQ(Long("Missing", Variant(std::string("seven"))), 0);  // a default that does not convert
  EXPECT_EQ(Dbl("Missing", Variant(std::string("1.25"))), 1.25);
  EXPECT_EQ(Dbl("Missing"), 0);
  // An integer default comes back as its decimal text.
  EXPECT_EQ(Str("Missing", Variant(int32_t{42})), "42");
  EXPECT_EQ(Str("Long300", Variant(std::string("fallback"))), "fallback");  // 300 bytes with the NUL
  EXPECT_EQ(Str("Text255"), std::string(255, 'y'));                           // 256 bytes: fits
  EXPECT_EQ(Str("Text256", Variant(std::string("fallback"))), "fallback");  // one byte too many
  EXPECT_EQ(Str("Missing"), "");
}

// LongData reads raw bytes whatever the stored registry type is.
TEST_F(ControlTest, LongDataReadsTheFirstFourBytesWhateverTheType) {
  ASSERT_EQ(control->RegCreate(), S_OK);
  os::reg::Value binary;
  binary.type = os::reg::Type::Binary;
  binary.bytes = {0x01, 0x02};
  ASSERT_TRUE(os::reg::SetValue(Hive::LocalMachine, kDefaultKey, "Short", binary));
  ASSERT_TRUE(os::reg::SetValue(Hive::LocalMachine, kDefaultKey, "Text", os::reg::Value::String("AB")));
  // {0x01, 0x02} read little-endian with the upper bytes zero gives 0x0201.
  EXPECT_EQ(Long("Short"), 0x0201);
  EXPECT_EQ(Long("Text"), 0x4241);  // "AB" and its NUL
}

TEST_F(ControlTest, DblDataWritesSixDecimalsAndReadsEveryValueBackWhole) {
  ASSERT_EQ(control->RegCreate(), S_OK);
  // readBack differs from value where six decimals round it: -0.0000004 becomes "-0.000000", and
  // 1234567.1234567 loses its seventh decimal. 1e248 and larger print more than 255 characters, so
  // they read back whole only through the larger DblData buffer.
  const struct {
    double value;
    const char* stored;  // nullptr: not checked
    double readBack;
  } cases[] = {
      {2.5, "2.500000", 2.5},
      {-0.0000004, "-0.000000", -0.0},
      {1234567.1234567, "1234567.123457", 1234567.123457},
      {1e248, nullptr, 1e248},  // "%f" of 249 digits and more: longer than 255 bytes
      {1e300, nullptr, 1e300},
      {-1.7976931348623157e308, nullptr, -1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(control->put_DblData("Value", Variant::Missing(), c.value), S_OK);
    if (c.stored) {
      EXPECT_EQ(Stored(Hive::LocalMachine, kDefaultKey, "Value")->text, c.stored);
    }
    // The -1 default would show up if a stored value failed to read.
    EXPECT_EQ(Dbl("Value", Variant(std::string("-1"))), c.readBack);
  }
  // Text written by StrData reads as a real too: leading blanks are skipped and trailing letters
  // ignored.
  ASSERT_EQ(control->put_StrData("Text", Variant::Missing(), "  12.5abc"), S_OK);
  EXPECT_EQ(Dbl("Text"), 12.5);
  ASSERT_EQ(control->put_StrData("Text", Variant::Missing(), "abc"), S_OK);
  // The value exists, so the default 3.0 is not used; text with no number gives 0.
  EXPECT_EQ(Dbl("Text", Variant(3.0)), 0);  // stored, but no number
}

// Opening a missing key must leave nothing open, even though another key was open just before.
TEST_F(ControlTest, CreateAndOpenCloseTheKeyKeptBefore) {
  ASSERT_EQ(control->RegCreate(), S_OK);
  ASSERT_EQ(control->put_LongData("Here", Variant::Missing(), 1), S_OK);
  // Open another key that does not exist: nothing stays open.
  ASSERT_EQ(control->put_Vendor("Nobody"), S_OK);
  // RegOpen still returns S_OK; the failure shows only as reads giving defaults and writes storing
  // nothing.
  EXPECT_EQ(control->RegOpen(), S_OK);
  EXPECT_EQ(Long("Here", Variant(int32_t{-1})), -1);
  // The write returns S_OK but lands nowhere, not even under the previously open key.
  EXPECT_EQ(control->put_LongData("Lost", Variant::Missing(), 2), S_OK);
  EXPECT_FALSE(os::reg::KeyExists(Hive::LocalMachine, "SOFTWARE\\Nobody"));
  EXPECT_FALSE(Stored(Hive::LocalMachine, kDefaultKey, "Lost"));

  // After RegClose writes do nothing and reads give their defaults.
  ASSERT_EQ(control->put_Vendor("Vandrel"), S_OK);
  // Reopening the first path finds the value written before the failed open.
  ASSERT_EQ(control->RegOpen(), S_OK);
  EXPECT_EQ(Long("Here"), 1);
  ASSERT_EQ(control->RegClose(), S_OK);
  EXPECT_EQ(control->put_StrData("After", Variant::Missing(), "text"), S_OK);
  EXPECT_FALSE(Stored(Hive::LocalMachine, kDefaultKey, "After"));
  EXPECT_EQ(control->RegClose(), S_OK);  // closing twice does nothing
}

// ---------------------------------------------------------------- bad input

TEST_F(ControlTest, BadInputIsRefusedAndChangesNothing) {
  // Only 0 and 1 are accepted, as in RootOfBranch, and a refused Branch keeps the old value.
  for (int32_t branch : {2, -1, 1000}) {
    EXPECT_EQ(control->put_Branch(branch), E_INVALIDARG) << branch;
  }
  int32_t branch = -1;
  control->get_Branch(&branch);
  EXPECT_EQ(branch, REGBRANCH_HKLM);

  ASSERT_EQ(control->RegCreate(), S_OK);
  // Each write with one of these names returns E_FAIL, and ValueNames shows the key stays empty.
  const std::string badNames[] = {"line\nbreak", "carriage\rreturn", std::string("n\0ul", 4)};
  for (const std::string& name : badNames) {
    EXPECT_EQ(control->put_LongData(name, Variant::Missing(), 1), E_FAIL);
    EXPECT_EQ(control->put_DblData(name, Variant::Missing(), 1.0), E_FAIL);
    EXPECT_EQ(control->put_StrData(name, Variant::Missing(), "x"), E_FAIL);
  }
  EXPECT_TRUE(os::reg::ValueNames(Hive::LocalMachine, kDefaultKey).empty());
  // Data is kept whatever it holds.
  EXPECT_EQ(control->put_StrData("Lines", Variant::Missing(), "one\ntwo"), S_OK);
  EXPECT_EQ(Str("Lines"), "one\ntwo");

  // A key path the registry cannot keep: no key is open.
  ASSERT_EQ(control->put_Vendor("bad\nvendor"), S_OK);
  // RegCreate returns S_OK although no key opened; the write then returns S_OK, stores nothing,
  // and the read gives its default.
  EXPECT_EQ(control->RegCreate(), S_OK);
  EXPECT_EQ(control->put_LongData("X", Variant::Missing(), 1), S_OK);
  EXPECT_EQ(Long("X", Variant(int32_t{5})), 5);
}

// ---------------------------------------------------------------- late binding

TEST_F(ControlTest, MembersAnswerByNameThroughDispatch) {
  // The same members reached by name through IDispatch.
  ComPtr<IDispatch> dispatch = control.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  ASSERT_EQ(com::PutProperty(dispatch.Get(), "Branch", Variant(int32_t{1})), S_OK);
  ASSERT_EQ(com::CallMethod(dispatch.Get(), "RegCreate"), S_OK);
  DISPID id = 0;
  // LongData is a parameterized property: the put takes name, default and value, while the get may
  // leave the default out.
  ASSERT_EQ(dispatch->GetIDsOfNames("LongData", &id), S_OK);
  EXPECT_EQ(id, dispid::LongData);
  EXPECT_EQ(dispatch->Invoke(id, DISPATCH_PROPERTYPUT, {Variant(std::string("N")), Variant::Missing(), Variant(int32_t{5})},
                             nullptr),
            S_OK);
  Variant result;
  EXPECT_EQ(dispatch->Invoke(id, DISPATCH_PROPERTYGET, {Variant(std::string("N"))}, &result), S_OK);
  EXPECT_EQ(result.GetI4(), 5);
  // Branch 1, set through dispatch, took effect: the value lands under HKEY_CURRENT_USER.
  EXPECT_EQ(Stored(Hive::CurrentUser, kDefaultKey, "N"), os::reg::Value::Dword(5));
  EXPECT_EQ(com::PutProperty(dispatch.Get(), "Branch", Variant(int32_t{3})), E_INVALIDARG);
}

// ---------------------------------------------------------------- persistence

TEST_F(ControlTest, SettingsPersistThroughAPropertyBagAndAStream) {
  ASSERT_EQ(control->put_Branch(REGBRANCH_HKCU), S_OK);
  ASSERT_EQ(control->put_Vendor("Acme Ünïcode"), S_OK);
  ASSERT_EQ(control->put_AppName("Tool\\3.1"), S_OK);
  // Changing a setting marks the control dirty; S_OK from IsDirty means dirty.
  EXPECT_EQ(control.As<IControlView>()->IsDirty(), S_OK);

  auto expectLoaded = [](IRegisCtrl* loaded) {
    int32_t branch = -1;
    std::string vendor, appName;
    loaded->get_Branch(&branch);
    loaded->get_Vendor(&vendor);
    loaded->get_AppName(&appName);
    EXPECT_EQ(branch, REGBRANCH_HKCU);
    EXPECT_EQ(vendor, "Acme Ünïcode");
    EXPECT_EQ(appName, "Tool\\3.1");
  };

  auto bag = com::MakeObject<com::MemoryPropertyBag>();
  ASSERT_EQ(control.As<IPersistPropertyBag>()->Save(bag.Get(), true, true), S_OK);
  std::vector<std::string> names;
  for (const auto& item : bag->Items()) names.push_back(item.first);
  // The bag holds the extent first, then the three settings in a fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"_cx", "_cy", "Branch", "Vendor", "AppName"}));
  ComPtr<IRegisCtrl> fromBag;
  ASSERT_EQ(com::CreateInstance(kProgIdRegisCtrl, fromBag), S_OK);
  ASSERT_EQ(fromBag.As<IPersistPropertyBag>()->Load(bag.Get()), S_OK);
  expectLoaded(fromBag.Get());
  // Loading leaves the new control clean.
  EXPECT_EQ(fromBag.As<IControlView>()->IsDirty(), S_FALSE);

  auto stream = com::MakeObject<com::MemoryStream>();
  ASSERT_EQ(control.As<IPersistStreamInit>()->Save(stream.Get(), true), S_OK);
  uint64_t sizeMax = 0;
  control.As<IPersistStreamInit>()->GetSizeMax(&sizeMax);
  // GetSizeMax equals the bytes Save wrote for these settings.
  EXPECT_EQ(sizeMax, stream->Bytes().size());
  EXPECT_EQ(stream->Bytes().substr(0, 4), std::string("\x00\x07\x00\x00", 4));  // version 0x0700
  // The fixed offset 12 holds only while the fields before Branch keep their length.
  EXPECT_EQ(stream->Bytes().substr(12, 6), std::string("\x03\x00\x01\x00\x00\x00", 6));  // Branch: VT_I4 1
  // Rewound so Load starts at the version bytes.
  stream->Rewind();
  ComPtr<IRegisCtrl> fromStream;
  ASSERT_EQ(com::CreateInstance(kProgIdRegisCtrl, fromStream), S_OK);
  ASSERT_EQ(fromStream.As<IPersistStreamInit>()->Load(stream.Get()), S_OK);
  expectLoaded(fromStream.Get());
  SIZEL extent;
  fromStream.As<IControlView>()->GetExtent(&extent);
  EXPECT_EQ(extent, (SIZEL{847, 847}));
}

// Each case alters a copy of a valid stream; every failing load must leave Branch at its default
// of 0.
TEST_F(ControlTest, DamagedOrLaterStreamsAndBadSavedBranchesDoNotLoad) {
  auto saved = com::MakeObject<com::MemoryStream>();
  ASSERT_EQ(control.As<IPersistStreamInit>()->Save(saved.Get(), false), S_OK);
  const std::string whole = saved->Bytes();

  // Byte 1 is the version's second byte, byte 14 the low byte of Branch's value after its two-byte
  // type at 12, and byte 12 that type's low byte.
  std::string later = whole;
  later[1] = 0x08;  // version 0x0800
  std::string badBranch = whole;
  badBranch[14] = 0x05;  // Branch 5
  std::string badType = whole;
  badType[12] = 0x40;  // a type that is no integer or string
  const struct {
    const char* what;
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {"later version", later, E_FAIL},
      {"Branch outside 0-1", badBranch, E_INVALIDARG},
      {"unknown type", badType, static_cast<HRESULT>(0x8003001E)},
      {"cut short", whole.substr(0, whole.size() - 3), static_cast<HRESULT>(0x8003001E)},
      {"empty", "", static_cast<HRESULT>(0x8003001E)},
  };
  // A later version gives E_FAIL and a bad Branch E_INVALIDARG, while an unknown type, a truncated
  // stream and an empty one share a single HRESULT.
  for (const auto& c : cases) {
    auto stream = com::MakeObject<com::MemoryStream>();
    stream->SetBytes(c.bytes);
    ComPtr<IRegisCtrl> loaded;
    ASSERT_EQ(com::CreateInstance(kProgIdRegisCtrl, loaded), S_OK);
    EXPECT_EQ(loaded.As<IPersistStreamInit>()->Load(stream.Get()), c.expected) << c.what;
    int32_t branch = -1;
    loaded->get_Branch(&branch);
    EXPECT_EQ(branch, REGBRANCH_HKLM) << c.what;
  }

  auto bag = com::MakeObject<com::MemoryPropertyBag>();
  // A bag holding only an invalid Branch still stops the whole load.
  bag->Write("Branch", Variant(int32_t{7}));
  ComPtr<IRegisCtrl> loaded;
  ASSERT_EQ(com::CreateInstance(kProgIdRegisCtrl, loaded), S_OK);
  EXPECT_EQ(loaded.As<IPersistPropertyBag>()->Load(bag.Get()), E_INVALIDARG);
}

// Stream text goes through UTF-16; input that is no character is replaced instead of failing the
// round trip.
TEST(TextOfStreams, Utf16RoundTripsAndReplacesWhatIsNoCharacter) {
  const std::string text = "Ä€𝄞x";
  EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(text)), text);
  EXPECT_EQ(Utf16FromUtf8(text).size(), 5u);  // the clef takes two units
  EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8("a\xC3")), "a\xEF\xBF\xBD");      // cut short
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

// ---------------------------------------------------------------- property page

class RecordingSite : public com::Object<RecordingSite, IPropertyPageSite> {
 public:
  // Records each status the page reports, so the test can count and inspect them.
  HRESULT OnStatusChange(uint32_t flags) override {
    statuses.push_back(flags);
    return S_OK;
  }
  std::vector<uint32_t> statuses;
};

// Branch is set to 1 before the page sees the control, so the page's selection must show it.
TEST_F(ControlTest, PropertyPageShowsAndAppliesTheSettings) {
  ASSERT_EQ(control->put_Branch(REGBRANCH_HKCU), S_OK);
  ComPtr<IRegisCtrlPropPage> page;
  ASSERT_EQ(com::CreateInstance(kProgIdPropPage, page), S_OK);
  auto site = com::MakeObject<RecordingSite>();
  page->SetPageSite(site.Get());
  IUnknown* objects[] = {control.Get()};
  page->SetObjects(1, objects);
  // After SetObjects and Activate, the page shows the control's current settings.
  ASSERT_EQ(page->Activate(), S_OK);

  PropPageInfo info;
  page->GetPageInfo(&info);
  EXPECT_EQ(info.title, "General");
  EXPECT_EQ(info.docString, "General Prop Page");
  int32_t selection = -2;
  page->GetBranchSelection(&selection);
  // The selection indexes kBranchEntries; Branch 1 gives the HKCU entry.
  EXPECT_EQ(std::string(kBranchEntries[selection]), "1 - REGBRANCH_HKCU");
  std::string vendor;
  page->GetVendorText(&vendor);
  EXPECT_EQ(vendor, "Vandrel");
  // Settings just shown are not dirty.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  page->SelectBranch(0);
  page->EditVendor("Acme");
  page->EditAppName("Bench");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  // One status change per edit; the first carries both DIRTY and VALIDATE.
  EXPECT_EQ(site->statuses.size(), 3u);
  EXPECT_EQ(site->statuses[0], PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
  // Apply copies all three fields to the control and clears the page's dirty state.
  ASSERT_EQ(page->Apply(), S_OK);
  int32_t branch = -1;
  std::string appName;
  control->get_Branch(&branch);
  control->get_Vendor(&vendor);
  control->get_AppName(&appName);
  EXPECT_EQ(branch, REGBRANCH_HKLM);
  EXPECT_EQ(vendor, "Acme");
  EXPECT_EQ(appName, "Bench");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  // No entry selected: the control keeps its Branch, and Apply says so.
  page->SelectBranch(-1);
  // Selection -1 is no entry; Apply returns E_INVALIDARG and Branch keeps the value applied
  // before.
  EXPECT_EQ(page->Apply(), E_INVALIDARG);
  control->get_Branch(&branch);
  EXPECT_EQ(branch, REGBRANCH_HKLM);
  // Detaches the recording site from the page before both go out of scope.
  page->SetPageSite(nullptr);
}

}  // namespace
}  // namespace cellarix
