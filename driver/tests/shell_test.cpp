// The control shell as a host and the registry see it: registration of the
// six classes, persistence through a property bag, extent and drawing, the
// property page and the About box text.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "com/persist.h"
#include "host_fixture.h"
#include "os/registry.h"
#include "shell/about_box.h"

namespace rmc7300::testing {
namespace {

using namespace std::chrono_literals;
using com::ComPtr;
using com::Variant;
namespace reg = os::reg;

// Registers a global environment with gtest, which takes ownership and runs its SetUp before the
// first test of the program; the pointer is kept only so the call happens during static
// initialisation, hence [[maybe_unused]].
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::Registry));

// Type library identifier checked under each class key and as the TypeLib root entry that the
// register round trip removes and restores.
constexpr const char* kLibId = "{E9AAB8C4-7789-11D2-BFB1-00C04F7A87CB}";

// ---------------------------------------------------------------- registration

std::optional<std::string> ClassesRootText(const std::string& key, const std::string& value = "") {
  const auto found = reg::GetValue(reg::Hive::ClassesRoot, key, value);
  if (!found || found->type != reg::Type::String) return std::nullopt;
  return found->text;
}

struct RegisteredClass {
  const char* name;
  const char* clsid;
  const char* description;  // of the class key
  bool typeLibAndProgIds;   // ProgID, VersionIndependentProgID and TypeLib under the class key
};

// One row per class; the first row is the control itself, whose key LibraryPath and the
// control-only test read. Only PropPage keeps no ProgID, VersionIndependentProgID or TypeLib under
// its class key.
const RegisteredClass kClasses[] = {
    {"Rmc7300", "{E9AAB8D1-7789-11D2-BFB1-00C04F7A87CB}", "Vandrel RMC7300 Driver V1.52", true},
    {"Modules", "{E9AAB8D4-7789-11D2-BFB1-00C04F7A87CB}", "Modules Class", true},
    {"Module", "{E9AAB8D6-7789-11D2-BFB1-00C04F7A87CB}", "Module Class", true},
    {"Supplies", "{E9AAB8D8-7789-11D2-BFB1-00C04F7A87CB}", "Supplies Class", true},
    {"Supply", "{E9AAB8DA-7789-11D2-BFB1-00C04F7A87CB}", "Supply Class", true},
    {"PropPage", "{E9AAB8DC-7789-11D2-BFB1-00C04F7A87CB}", "PropPage Class", false},
};

// Takes the server path from the control's InprocServer32 key; value_or gives an empty path when
// the key is missing, so callers compare or fail rather than dereference an empty optional.
std::string LibraryPath() { return ClassesRootText(std::string("CLSID\\") + kClasses[0].clsid + "\\InprocServer32").value_or(""); }

class Registration : public ::testing::TestWithParam<RegisteredClass> {};

// Checks both ProgIDs of a class and its CLSID key. For the Modules row the versioned ProgID is
// Rmc7300.Modules.1 and the independent one Rmc7300.Modules, with CurVer pointing to the .1 name,
// and both carry the text Modules Class.
TEST_P(Registration, ProgIdsAndClassKey) {
  const RegisteredClass& c = GetParam();
  const std::string progId = std::string("Rmc7300.") + c.name;
  const std::string classDescription = std::string(c.name) + " Class";
  EXPECT_EQ(ClassesRootText(progId + ".1"), classDescription);
  EXPECT_EQ(ClassesRootText(progId + ".1\\CLSID"), c.clsid);
  EXPECT_EQ(ClassesRootText(progId), classDescription);
  EXPECT_EQ(ClassesRootText(progId + "\\CLSID"), c.clsid);
  EXPECT_EQ(ClassesRootText(progId + "\\CurVer"), progId + ".1");

  const std::string key = std::string("CLSID\\") + c.clsid;
  // The class key's own text comes from the table, not from the name: for the control it differs
  // from the Rmc7300 Class text its ProgIDs carry.
  EXPECT_EQ(ClassesRootText(key), c.description);
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, key + "\\Programmable"));
  const auto server = ClassesRootText(key + "\\InprocServer32");
  ASSERT_TRUE(server);
  // Only the file name is checked; the directory part is not compared.
  EXPECT_TRUE(server->ends_with("/libRmc7300.so")) << *server;
  EXPECT_EQ(ClassesRootText(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // PropPage still has both ProgID keys checked above; only the back-links under its class key are
  // absent.
  if (c.typeLibAndProgIds) {
    EXPECT_EQ(ClassesRootText(key + "\\ProgID"), progId + ".1");
    EXPECT_EQ(ClassesRootText(key + "\\VersionIndependentProgID"), progId);
    EXPECT_EQ(ClassesRootText(key + "\\TypeLib"), kLibId);
  } else {
    EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, key + "\\ProgID"));
    EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, key + "\\VersionIndependentProgID"));
    EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, key + "\\TypeLib"));
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, Registration, ::testing::ValuesIn(kClasses),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RegistrationOfTheControl, ControlKeysAndTypeLibrary) {
  const std::string key = std::string("CLSID\\") + kClasses[0].clsid;
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, key + "\\Control"));
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, key + "\\Insertable"));
  // The toolbox bitmap value is the library path followed by a resource number, so it must agree
  // with the InprocServer32 path read by LibraryPath.
  EXPECT_EQ(ClassesRootText(key + "\\ToolboxBitmap32"), LibraryPath() + ", 101");
  EXPECT_EQ(ClassesRootText(key + "\\MiscStatus"), "0");
  EXPECT_EQ(ClassesRootText(key + "\\MiscStatus\\1"), "132497");
  EXPECT_EQ(ClassesRootText(key + "\\Version"), "1.0");
  EXPECT_EQ(ClassesRootText(std::string("TypeLib\\") + kLibId + "\\1.0"), "Vandrel RMC7300 Driver V1.55");
}

// Unregistering removes the six classes and the type library; registering
// brings them back (in this test's own copy of the registry).
TEST(RegistrationOfTheControl, UnregisterAndRegisterAgain) {
  // Loads the same library the registry names, so the entry points act on the registration being
  // checked; RTLD_NOW resolves every symbol at load time.
  void* library = dlopen(LibraryPath().c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto unregister = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
  ASSERT_TRUE(unregister && registerServer);

  // Unregister runs first and register last, leaving the classes registered again when the test
  // ends.
  EXPECT_EQ(unregister(), S_OK);
  for (const RegisteredClass& c : kClasses) {
    EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, std::string("CLSID\\") + c.clsid)) << c.name;
    EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, std::string("Rmc7300.") + c.name)) << c.name;
  }
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, std::string("TypeLib\\") + kLibId));

  EXPECT_EQ(registerServer(), S_OK);
  for (const RegisteredClass& c : kClasses)
    EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, std::string("CLSID\\") + c.clsid)) << c.name;
  EXPECT_TRUE(reg::KeyExists(reg::Hive::ClassesRoot, std::string("TypeLib\\") + kLibId + "\\1.0"));
  dlclose(library);
}

// ---------------------------------------------------------------- persistence

class PersistenceTest : public HostTest {
 public:
  // Every test in this fixture works on one new control, seen through its property-bag persistence
  // and its view interface; an ASSERT failure here stops the test before its body runs.
  void SetUp() override {
    HostTest::SetUp();
    control_ = NewControl();
    ASSERT_TRUE(control_);
    persist_ = control_.As<IPersistPropertyBag>();
    view_ = control_.As<IRmc7300View>();
    ASSERT_TRUE(persist_ && view_);
  }

  // A bag with the given entries, as a host keeps a form's settings.
  static ComPtr<com::MemoryPropertyBag> Bag(std::vector<std::pair<std::string, Variant>> items) {
    ComPtr<com::MemoryPropertyBag> bag = com::MakeObject<com::MemoryPropertyBag>();
    // Writes the entries in the vector's order, so the load tests can present the same settings in
    // different orders.
    for (auto& [name, value] : items) bag->Write(name, value);
    return bag;
  }

  ComPtr<IRmc7300> control_;
  ComPtr<IPersistPropertyBag> persist_;
  ComPtr<IRmc7300View> view_;
};

TEST_F(PersistenceTest, SavesExtentIntervalAndStateInOrder) {
  CLSID clsid{};
  EXPECT_EQ(persist_->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Rmc7300);
  ASSERT_EQ(control_->put_SRQInterval(250), S_OK);

  ComPtr<com::MemoryPropertyBag> bag = Bag({});
  // The second argument of Save clears the dirty flag, as DirtyUntilSavedWithClearing shows; the
  // expected list fixes both names and order: extent first, then interval, then polling state.
  ASSERT_EQ(persist_->Save(bag.Get(), true, true), S_OK);
  // The interval set above comes back as a 16-bit value; the extent entries are unsigned 32-bit.
  const std::vector<std::pair<std::string, Variant>> expected = {
      {"_cx", Variant(uint32_t{847})},
      {"_cy", Variant(uint32_t{847})},
      {"SRQInterval", Variant(int16_t{250})},
      {"SRQEnabled", Variant(VARIANT_TRUE)},
  };
  EXPECT_EQ(bag->Items(), expected);
}

// As the calibration program's form stores it: the control loads with
// polling off, whatever the order of the entries in the bag.
TEST_F(PersistenceTest, LoadedWithPollingOffDoesNotPoll) {
  ComPtr<com::MemoryPropertyBag> bag =
      Bag({{"SRQEnabled", Variant(VARIANT_FALSE)}, {"SRQInterval", Variant(int16_t{1000})},
           {"_cx", Variant(uint32_t{847})}, {"_cy", Variant(uint32_t{847})}});
  // The bag lists SRQEnabled first, before the interval and the extent, the reverse of the saved
  // order.
  ASSERT_EQ(persist_->Load(bag.Get()), S_OK);
  EXPECT_FALSE(Enabled(control_.Get()));
  // Connecting and then clearing the log makes only polls caused by the ticks count.
  ASSERT_EQ(control_->Connect(kGpib.name), S_OK);
  ClearLog();
  // Five seconds of simulated time covers five periods of the stored 1000 ms interval, yet no poll
  // is logged.
  Tick(5000ms);
  EXPECT_EQ(Polls(kGpib), 0);
  EXPECT_EQ(view_->IsDirty(), S_FALSE);
}

// As the wizard's and the recovery program's forms store it: polling from
// the load on, at the stored period, until the first Disconnect.
TEST_F(PersistenceTest, LoadedWithPollingOnPollsUntilDisconnect) {
  ComPtr<com::MemoryPropertyBag> bag =
      Bag({{"_cx", Variant(uint32_t{847})}, {"_cy", Variant(uint32_t{847})},
           {"SRQInterval", Variant(int16_t{1000})}, {"SRQEnabled", Variant(VARIANT_TRUE)}});
  ASSERT_EQ(persist_->Load(bag.Get()), S_OK);
  EXPECT_TRUE(Enabled(control_.Get()));
  EXPECT_EQ(view_->IsDirty(), S_FALSE);
  ASSERT_EQ(control_->Connect(kSerial.name), S_OK);
  ClearLog();
  // Each 1000 ms tick is one stored period, so two ticks give exactly two polls.
  Tick(1000ms);
  Tick(1000ms);
  EXPECT_EQ(Polls(kSerial), 2);
  // After Disconnect, a fresh Connect on the same resource does not restart polling: three
  // seconds, three periods, give no poll.
  ASSERT_EQ(control_->Disconnect(), S_OK);
  ASSERT_EQ(control_->Connect(kSerial.name), S_OK);
  ClearLog();
  Tick(3000ms);
  EXPECT_EQ(Polls(kSerial), 0);
}

TEST_F(PersistenceTest, SavedSettingsComeBackInANewControl) {
  // The interval of 300 is saved, loaded into a second control and read back; the polling state
  // travels with it.
  ASSERT_EQ(control_->put_SRQInterval(300), S_OK);
  ComPtr<com::MemoryPropertyBag> bag = Bag({});
  ASSERT_EQ(persist_->Save(bag.Get(), true, true), S_OK);

  ComPtr<IRmc7300> other = NewControl();
  ASSERT_EQ(other.As<IPersistPropertyBag>()->Load(bag.Get()), S_OK);
  int16_t interval = 0;
  other->get_SRQInterval(&interval);
  EXPECT_EQ(interval, 300);
  EXPECT_TRUE(Enabled(other.Get()));
}

// Entries the bag does not hold keep their values; one that does not convert
// fails the load.
TEST_F(PersistenceTest, MissingEntriesKeepTheirValuesAndBadOnesFail) {
  // InitNew sets the defaults, a 1000 ms interval with polling off, and an empty bag leaves both
  // untouched.
  ASSERT_EQ(persist_->InitNew(), S_OK);
  ASSERT_EQ(persist_->Load(Bag({}).Get()), S_OK);
  int16_t interval = 0;
  control_->get_SRQInterval(&interval);
  EXPECT_EQ(interval, 1000);
  EXPECT_FALSE(Enabled(control_.Get()));

  // A string cannot convert to the interval, and 40000 exceeds the int16 maximum of 32767; both
  // loads fail and polling stays off.
  EXPECT_EQ(persist_->Load(Bag({{"SRQInterval", Variant("fast")}}).Get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(persist_->Load(Bag({{"SRQInterval", Variant(int32_t{40000})}}).Get()), DISP_E_OVERFLOW);
  EXPECT_FALSE(Enabled(control_.Get()));
  // A null bag is rejected before anything is read.
  EXPECT_EQ(persist_->Load(nullptr), E_POINTER);
}

TEST_F(PersistenceTest, DirtyUntilSavedWithClearing) {
  EXPECT_EQ(view_->IsDirty(), S_FALSE);
  ASSERT_EQ(control_->put_SRQEnabled(VARIANT_TRUE), S_OK);
  EXPECT_EQ(view_->IsDirty(), S_OK);
  ComPtr<com::MemoryPropertyBag> bag = Bag({});
  // Saving with the second argument false leaves the control dirty; only the save with true clears
  // it.
  ASSERT_EQ(persist_->Save(bag.Get(), false, true), S_OK);
  EXPECT_EQ(view_->IsDirty(), S_OK);
  ASSERT_EQ(persist_->Save(bag.Get(), true, true), S_OK);
  EXPECT_EQ(view_->IsDirty(), S_FALSE);
}

// ---------------------------------------------------------------- extent and drawing

class RecordingCanvas : public ControlCanvas {
 public:
  // Records every call instead of drawing, so tests can check the rectangles, colours and icon
  // positions Draw asked for.
  void FillRect(const RECTL& rect, OLE_COLOR color) override { fills.push_back({rect, color}); }
  void DrawIcon(int32_t x, int32_t y, const char* const* xpm) override { icons.push_back({x, y, xpm}); }

  struct Fill {
    RECTL rect;
    OLE_COLOR color;
  };
  struct Icon {
    int32_t x, y;
    const char* const* xpm;
  };
  std::vector<Fill> fills;
  std::vector<Icon> icons;
};

TEST_F(PersistenceTest, KeepsItsSizeOf32By32Pixels) {
  // Worked: 32 px at 96 dpi is 1/3 inch, 8.467 mm, 846.7 hundredths of a millimetre, rounded to
  // 847.
  SIZEL extent;
  ASSERT_EQ(view_->GetExtent(&extent), S_OK);
  EXPECT_EQ(extent, (SIZEL{847, 847}));  // 32 pixels at 96 dpi in 0.01 mm
  EXPECT_EQ(view_->SetExtent({847, 847}), S_OK);
  // Any other size is refused: 1693 is about twice the width and 0 an empty height, and the extent
  // stays 847 by 847 after both.
  EXPECT_EQ(view_->SetExtent({1693, 847}), E_FAIL);
  EXPECT_EQ(view_->SetExtent({847, 0}), E_FAIL);
  ASSERT_EQ(view_->GetExtent(&extent), S_OK);
  EXPECT_EQ(extent, (SIZEL{847, 847}));

  uint32_t misc = 0;
  ASSERT_EQ(view_->GetMiscStatus(&misc), S_OK);
  // The same number the registry's MiscStatus\1 key holds; it is compared whole, with the
  // invisible-at-run-time bit also checked on its own.
  EXPECT_EQ(misc, 132497u);
  EXPECT_TRUE(misc & OLEMISC_INVISIBLEATRUNTIME);
}

TEST_F(PersistenceTest, DrawsTheBackgroundInUserModeAndTheIconInDesignMode) {
  // Bounds are 32 by 32, from (10,20) to (42,52), matching the icon size.
  const RECTL bounds{10, 20, 42, 52};
  RecordingCanvas runTime;
  ASSERT_EQ(view_->Draw(&runTime, bounds), S_OK);  // no ambient told yet: user mode, button face
  ASSERT_EQ(runTime.fills.size(), 1u);
  EXPECT_EQ(runTime.fills[0].rect, bounds);
  EXPECT_EQ(runTime.fills[0].color, kColorButtonFace);
  EXPECT_TRUE(runTime.icons.empty());

  // The first argument of SetAmbient is the user-mode flag and the second the back colour: in user
  // mode the background is filled with that colour, in design mode the icon at the bounds'
  // top-left corner is drawn instead.
  ASSERT_EQ(view_->SetAmbient(VARIANT_TRUE, 0x00336699), S_OK);
  RecordingCanvas coloured;
  view_->Draw(&coloured, bounds);
  ASSERT_EQ(coloured.fills.size(), 1u);
  EXPECT_EQ(coloured.fills[0].color, 0x00336699u);

  ASSERT_EQ(view_->SetAmbient(VARIANT_FALSE, 0x00336699), S_OK);
  RecordingCanvas design;
  ASSERT_EQ(view_->Draw(&design, bounds), S_OK);
  EXPECT_TRUE(design.fills.empty());
  ASSERT_EQ(design.icons.size(), 1u);
  EXPECT_EQ(design.icons[0].x, 10);
  EXPECT_EQ(design.icons[0].y, 20);
  ASSERT_NE(design.icons[0].xpm, nullptr);
  EXPECT_STREQ(design.icons[0].xpm[0], "32 32 8 1");  // 32 x 32, 8 colours
  EXPECT_EQ(view_->Draw(nullptr, bounds), E_POINTER);
}

// ---------------------------------------------------------------- property page

class RecordingSite : public com::Object<RecordingSite, IPropertyPageSite> {
 public:
  // Records each status change the page reports, so tests can count them and check their flags.
  HRESULT OnStatusChange(uint32_t flags) override {
    changes.push_back(flags);
    return S_OK;
  }
  std::vector<uint32_t> changes;
};

class PropPageTest : public HostTest {
 public:
  void SetUp() override {
    HostTest::SetUp();
    // Creates the page through its CLSID as a host would, then gives it the recording site before
    // any test selects objects.
    ASSERT_EQ(com::CreateInstance<IRmc7300PropPage>(CLSID_PropPage, page_), S_OK);
    site_ = com::MakeObject<RecordingSite>();
    ASSERT_EQ(page_->SetPageSite(site_.Get()), S_OK);
  }
  void TearDown() override {
    // Releases the page before the base fixture's own teardown runs.
    page_.Reset();
    HostTest::TearDown();
  }

  void Select(const std::vector<ComPtr<IUnknown>>& objects) {
    std::vector<IUnknown*> raw;
    for (const auto& o : objects) raw.push_back(o.Get());
    // SetObjects receives raw pointers; the ComPtrs in objects keep them alive for the call.
    ASSERT_EQ(page_->SetObjects(static_cast<uint32_t>(raw.size()), raw.data()), S_OK);
  }
  ComPtr<IRmc7300> PollingControl(bool polling) {
    ComPtr<IRmc7300> control = NewControl();
    if (polling) {
      // Fresh controls do not poll, so only a polling control needs the explicit put.
      EXPECT_EQ(control->put_SRQEnabled(VARIANT_TRUE), S_OK);
    }
    return control;
  }
  bool Box() {
    VARIANT_BOOL checked = VARIANT_FALSE;
    EXPECT_EQ(page_->GetSrqEnabledBox(&checked), S_OK);
    return checked != VARIANT_FALSE;
  }

  ComPtr<IRmc7300PropPage> page_;
  ComPtr<RecordingSite> site_;
};

TEST_F(PropPageTest, TheControlNamesItsPage) {
  ComPtr<IRmc7300> control = NewControl();
  ComPtr<ISpecifyPropertyPages> specify = control.As<ISpecifyPropertyPages>();
  ASSERT_TRUE(specify);
  std::vector<CLSID> pages;
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  EXPECT_EQ(pages, std::vector<CLSID>{CLSID_PropPage});

  PropPageInfo info;
  ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.title, "Service Request");
  EXPECT_EQ(info.size, (SIZEL{140, 66}));
  EXPECT_EQ(info.docString, "RMC7300");
  EXPECT_EQ(info.helpFile, "RMC7300");
  EXPECT_EQ(info.helpContext, 9u);
}

// Opening shows the state of the last selected control; objects that are
// not controls are passed over.
TEST_F(PropPageTest, OpeningShowsTheLastSelectedControl) {
  ComPtr<IUnknown> notAControl = com::MakeObject<com::MemoryPropertyBag>();
  const struct {
    std::vector<bool> polling;
    bool expected;
  } cases[] = {{{true, false}, false}, {{false, true}, true}, {{true}, true}, {{false}, false}};
  for (const auto& c : cases) {
    std::vector<ComPtr<IUnknown>> selected;
    for (bool polling : c.polling) selected.push_back(PollingControl(polling).As<IUnknown>());
    selected.push_back(notAControl);
    ASSERT_EQ(page_->ClickSrqEnabledBox(ToVariantBool(!c.expected)), S_OK);  // a stale state to overwrite
    Select(selected);
    ASSERT_EQ(page_->Activate(), S_OK);
    EXPECT_EQ(Box(), c.expected) << ::testing::PrintToString(c.polling);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  }
}

TEST_F(PropPageTest, ApplyWithTheBoxClearedStopsPollingOnEverySelectedControl) {
  const std::vector<ComPtr<IRmc7300>> controls = {PollingControl(true), PollingControl(true), PollingControl(false)};
  std::vector<ComPtr<IUnknown>> selected;
  for (const auto& c : controls) selected.push_back(c.As<IUnknown>());
  // A non-control sits between the controls; the last control does not poll, so the page opens
  // with the box cleared.
  selected.insert(selected.begin() + 1, com::MakeObject<com::MemoryPropertyBag>());
  Select(selected);
  ASSERT_EQ(page_->Activate(), S_OK);
  EXPECT_FALSE(Box());
  // Opened on a non-polling control last; the user ticks and clears the box.
  ASSERT_EQ(page_->ClickSrqEnabledBox(VARIANT_TRUE), S_OK);
  ASSERT_EQ(page_->ClickSrqEnabledBox(VARIANT_FALSE), S_OK);
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  // Each of the two clicks reports dirty and validate to the site, even though the second returns
  // the box to its opening state.
  EXPECT_EQ(site_->changes, (std::vector<uint32_t>(2, PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE)));
  EXPECT_TRUE(Enabled(controls[0].Get()));  // untouched until Apply
  EXPECT_TRUE(Enabled(controls[1].Get()));

  ASSERT_EQ(page_->Apply(), S_OK);
  // Apply writes the cleared box to all three controls, including the one that already did not
  // poll, and clears the page's dirty state.
  for (const auto& c : controls) EXPECT_FALSE(Enabled(c.Get()));
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  Tick(5000ms);
  // With polling stopped on every control, nothing is due after five seconds.
  EXPECT_EQ(os::NextDue(), std::nullopt);

  // And ticked again, every control polls.
  ASSERT_EQ(page_->ClickSrqEnabledBox(VARIANT_TRUE), S_OK);
  ASSERT_EQ(page_->Apply(), S_OK);
  for (const auto& c : controls) EXPECT_TRUE(Enabled(c.Get()));
}

// ---------------------------------------------------------------- About box

TEST(AboutBoxText, VisaLibraryLine) {
  // The expected lines read the major version from the top twelve bits and the minor from the next
  // twelve: 0x00500800 gives 5 and 8, all ones gives 4095 and 4095, and zero means no library.
  const struct {
    uint32_t version;
    const char* line;
  } cases[] = {
      {0, "No VISA library found"},
      {0x00500800, "VISA library V5.8 found"},
      {0x00300000, "VISA library V3.0 found"},
      {0xFFFFFFFF, "VISA library V4095.4095 found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisaLibraryLine(c.version), c.line) << std::hex << c.version;
  }
}

TEST(AboutBoxText, ContentAndLinks) {
  // With version 0 the content reports no library; the mail and web targets are derived from the
  // addresses, with mailto: prefixed for mail.
  const AboutBoxContent content = BuildAboutBoxContent(0);
  EXPECT_EQ(content.caption, "RMC7300 Driver Objects");
  EXPECT_EQ(content.title, "RMC7300 Driver Objects, V1.54");
  EXPECT_EQ(content.libraryLine, "No VISA library found");
  EXPECT_EQ(content.mailCaption, "If you have technical questions, e-mail to:");
  EXPECT_EQ(content.webCaption, "Visit Vandrel web site:");
  EXPECT_EQ(content.mailTarget, "mailto:" + content.mailAddress);
  EXPECT_EQ(content.webTarget, content.webAddress);
  EXPECT_NE(content.picture, nullptr);
}

// Without a Qt program in the process the box cannot be shown; its text goes
// to stderr, with the version of the VISA library the control found.
TEST_F(PersistenceTest, AboutBoxWithoutAScreenWritesItsText) {
  ::testing::internal::CaptureStderr();
  // Stderr is captured around AboutBox only, so the text checked is just the box's output.
  const HRESULT hr = control_->AboutBox();
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(text.find("RMC7300 Driver Objects, V1.54"), std::string::npos) << text;
  EXPECT_NE(text.find("VISA library V5.8 found"), std::string::npos) << text;
  EXPECT_EQ(view_->ShowPropertyPages(), E_FAIL);  // no frame without a screen
}

}  // namespace
}  // namespace rmc7300::testing
