// The busy-indicator control as the calibration program drives it: created
// by ProgID through the registry, called by DISPID, its frames turned by the
// thread's timers on a fake clock; persistence, the property page and the
// registration.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/persist.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "os/timers.h"
#include "whirl/whirl_tlb.h"

namespace whirl {
namespace {

using namespace std::chrono_literals;
namespace reg = os::reg;

// This site only counts InvalidateControl calls. The tests read invalidations to tell how many
// times the control asked to be redrawn.
class CountingSite : public com::Object<CountingSite, IWhirlSite> {
 public:
  HRESULT InvalidateControl() override {
    ++invalidations;
    return S_OK;
  }
  int invalidations = 0;
};

class WhirlTest : public ::testing::Test {
 protected:
  // The fake clock is installed before the control is created. Each test gets a new site, so its
  // count starts at zero.
  void SetUp() override {
    os::SetThreadClock(&clock_);
    ASSERT_EQ(com::CreateInstance<IDispatch>(kProgIdWhirlCtrl, control_), S_OK);
    ASSERT_EQ(control_.As(view_), S_OK);
    site_ = com::MakeObject<CountingSite>();
    view_->SetSite(site_.Get());
  }
  void TearDown() override {
    // view_ can be null when SetUp stopped at an ASSERT. The site is cleared before the control is
    // released, and the clock is removed only after both pointers are gone.
    if (view_) view_->SetSite(nullptr);
    view_.Reset();
    control_.Reset();
    os::SetThreadClock(nullptr);
  }

  // Methods take no arguments and give no value, so the HRESULT is the whole result.
  HRESULT Call(DISPID id) { return control_->Invoke(id, DISPATCH_METHOD, {}, nullptr); }
  void PutRate(int32_t rate) {
    ASSERT_EQ(control_->Invoke(dispid::TimerRate, DISPATCH_PROPERTYPUT, {com::Variant(rate)}, nullptr), S_OK);
  }
  int32_t Rate() {
    com::Variant value;
    EXPECT_EQ(control_->Invoke(dispid::TimerRate, DISPATCH_PROPERTYGET, {}, &value), S_OK);
    return value.GetI4();
  }
  int32_t Frame() {
    // The value stays -1 when GetCurrentFrame does not set it.
    int32_t frame = -1;
    view_->GetCurrentFrame(&frame);
    return frame;
  }
  // Advances the clock in steps of `step` and pumps the timers after each.
  void Pass(std::chrono::milliseconds total, std::chrono::milliseconds step = 10ms) {
    // The loop runs until at least total has passed: 15ms in 10ms steps advances the clock by
    // 20ms.
    for (auto passed = 0ms; passed < total; passed += step) {
      clock_.Advance(step);
      os::PumpTimers();
    }
  }

  os::FakeClock clock_;
  com::ComPtr<IDispatch> control_;
  com::ComPtr<IWhirlView> view_;
  com::ComPtr<CountingSite> site_;
};

// At 100 ms per frame, the first tick lands exactly at 100 ms and frames wrap from 9 back to 0.
// Ten ticks in 1000 ms give ten invalidations, and nothing more is drawn after Stop.
TEST_F(WhirlTest, RunTurnsTheFramesAndStopEndsIt) {
  EXPECT_EQ(Rate(), kDefaultTimerRate);
  PutRate(100);
  EXPECT_EQ(Call(dispid::Reset), S_OK);
  EXPECT_EQ(Call(dispid::Run), S_OK);
  Pass(90ms);
  EXPECT_EQ(Frame(), 0);
  Pass(10ms);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(site_->invalidations, 1);
  Pass(800ms);
  EXPECT_EQ(Frame(), 9);
  Pass(100ms);
  EXPECT_EQ(Frame(), 0) << "after frame 9 comes frame 0";
  EXPECT_EQ(Call(dispid::Stop), S_OK);
  Pass(1000ms);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(site_->invalidations, 10);
  EXPECT_EQ(Call(dispid::Stop), S_OK) << "Stop twice does no harm";
}

// The rate is taken when Run starts the timer, so 200 ms at the first rate of 100 gives frame 2.
// After the second Run, 300 ms at the rate of 300 adds one frame, where a leftover 100 ms timer
// would have added three more.
TEST_F(WhirlTest, RunTwiceKeepsOneTimerWithTheNewRate) {
  PutRate(100);
  Call(dispid::Run);
  PutRate(300);
  Pass(200ms);
  EXPECT_EQ(Frame(), 2) << "a changed rate waits for the next Run";
  Call(dispid::Run);
  Pass(300ms);
  EXPECT_EQ(Frame(), 3) << "one timer, at the second Run's rate";
  Call(dispid::Reset);
  EXPECT_EQ(Frame(), 0);
  const int drawn = site_->invalidations;
  Pass(300ms);
  EXPECT_EQ(Frame(), 1) << "Reset while running: the next tick shows frame 1";
  EXPECT_EQ(site_->invalidations, drawn + 1) << "Reset itself draws nothing";
}

// Stop is never called here, yet no timer is due once every reference is dropped.
TEST_F(WhirlTest, ReleasingARunningControlEndsItsTimer) {
  Call(dispid::Run);
  view_->SetSite(nullptr);
  view_.Reset();
  control_.Reset();
  EXPECT_FALSE(os::NextDue());
}

TEST_F(WhirlTest, UnknownMembersAndTheDrawing) {
  // 77 names no member of the control. The lowercase "reset" still resolves to Reset.
  EXPECT_EQ(Call(77), DISP_E_MEMBERNOTFOUND);
  DISPID id = 0;
  EXPECT_EQ(control_->GetIDsOfNames("reset", &id), S_OK);
  EXPECT_EQ(id, dispid::Reset);

  struct Canvas : ControlCanvas {
    // Records only the fill's right edge and colour.
    void FillRect(const RECTL& rect, OLE_COLOR color) override { calls.push_back({rect.right, color}); }
    void DrawIcon(int32_t x, int32_t y, const char* const* xpm) override {
      // Records x + y, so a single number shows where the icon went.
      calls.push_back({x + y, 0});
      header = xpm[0];
    }
    std::vector<std::pair<int32_t, uint32_t>> calls;
    std::string header;
  } canvas;
  // With left 3, top 4, right 120 and bottom 20, the fill reaches the right edge at 120 and the
  // icon lands at 3 + 4 = 7.
  EXPECT_EQ(view_->Draw(&canvas, {3, 4, 120, 20}), S_OK);
  ASSERT_EQ(canvas.calls.size(), 2u);
  EXPECT_EQ(canvas.calls[0], (std::pair<int32_t, uint32_t>{120, kColorButtonFace}));
  EXPECT_EQ(canvas.calls[1].first, 7) << "the frame at the top-left corner";
  EXPECT_EQ(canvas.header.substr(0, 7), "101 11 ");
  uint32_t misc = 0;
  view_->GetMiscStatus(&misc);
  EXPECT_EQ(misc, 0x20191u);
}

TEST_F(WhirlTest, PersistsTimerRate) {
  com::ComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(control_.As(persist), S_OK);
  PutRate(250);
  // S_FALSE means the control reports no unsaved change.
  EXPECT_EQ(view_->IsDirty(), S_FALSE) << "a changed rate does not mark the control";
  auto bag = com::MakeObject<com::MemoryPropertyBag>();
  ASSERT_EQ(persist->Save(bag.Get(), true, false), S_OK);
  com::Variant stored;
  ASSERT_EQ(bag->Read("TimerRate", &stored), S_OK);
  EXPECT_EQ(stored.GetI4(), 250);

  // InitNew gives back 1000, the same value a later Load from an empty bag produces.
  ASSERT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(Rate(), 1000);
  ASSERT_EQ(persist->Load(bag.Get()), S_OK);
  EXPECT_EQ(Rate(), 250);
  auto empty = com::MakeObject<com::MemoryPropertyBag>();
  ASSERT_EQ(persist->Load(empty.Get()), S_OK);
  EXPECT_EQ(Rate(), 1000) << "a bag without the property gives the default";
}

TEST_F(WhirlTest, PropertyPageRefusesRatesOutsideItsRange) {
  com::ComPtr<ISpecifyPropertyPages> specify;
  ASSERT_EQ(control_.As(specify), S_OK);
  std::vector<CLSID> pages;
  specify->GetPages(&pages);
  ASSERT_EQ(pages, std::vector<CLSID>{CLSID_WhirlPropPage});
  com::ComPtr<IWhirlPropPage> page;
  ASSERT_EQ(com::CreateInstance<IWhirlPropPage>(pages[0], page), S_OK);
  PropPageInfo info;
  page->GetPageInfo(&info);
  EXPECT_EQ(info.title, "General");
  IUnknown* object = control_.Get();
  // The page is bound to the control before Activate. Activate reads the rate set just before it,
  // which is why the text is "400".
  page->SetObjects(1, &object);
  PutRate(400);
  page->Activate();
  std::string text;
  page->GetTimerRateText(&text);
  EXPECT_EQ(text, "400");

  struct Case {
    const char* typed;
    HRESULT hr;
    int32_t rateAfter;
  };
  // A value above the range, a negative value, a non-number and an empty text are each refused and
  // leave the rate at 400. Both ends of the range, 0 and 65535, are accepted.
  for (const Case& c : {Case{"70000", E_INVALIDARG, 400}, Case{"-1", E_INVALIDARG, 400}, Case{"abc", E_INVALIDARG, 400},
                        Case{"", E_INVALIDARG, 400}, Case{"0", S_OK, 0}, Case{"65535", S_OK, 65535}}) {
    page->SetTimerRateText(c.typed);
    // Each new text marks the page dirty, including texts that Apply will refuse.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->Apply(), c.hr) << c.typed;
    if (FAILED(c.hr)) {
      // A refusal leaves the range message as the error description.
      EXPECT_EQ(com::TakeErrorDescription(), kTimerRateRangeMessage);
    }
    EXPECT_EQ(Rate(), c.rateAfter) << c.typed;
  }
}

TEST(WhirlRegistration, ClassKeys) {
  auto text = [](const std::string& key, const std::string& value = "") -> std::string {
    const auto v = reg::GetValue(reg::Hive::ClassesRoot, key, value);
    return v && v->type == reg::Type::String ? v->text : "<none>";
  };
  const std::string control = "CLSID\\{61C0AF03-C510-11CF-BDD9-004005162A41}";
  EXPECT_EQ(text("WHIRL.WhirlCtrl.1\\CLSID"), "{61C0AF03-C510-11CF-BDD9-004005162A41}");
  EXPECT_EQ(text(control), "Whirl Control");
  EXPECT_EQ(text(control + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(text(control + "\\TypeLib"), "{61C0AF00-C510-11CF-BDD9-004005162A41}");
  // The control's in-process server key carries no ThreadingModel value.
  EXPECT_EQ(text(control + "\\InprocServer32", "ThreadingModel"), "<none>");
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, control + "\\Insertable"));
  EXPECT_EQ(text("WHIRL.WhirlPropPage.1\\CLSID"), "{61C0AF04-C510-11CF-BDD9-004005162A41}");
  EXPECT_EQ(text("TypeLib\\{61C0AF00-C510-11CF-BDD9-004005162A41}\\1.0"), "Whirl OLE Control module");
}

}  // namespace
}  // namespace whirl

// Every test runs on a copy of the build tree's registry.
class StateRootEnvironment : public ::testing::Environment {
 public:
  // The state root is made before COM is initialized, so every test reads the build tree's
  // registry from a fresh copy.
  void SetUp() override {
    root_ = std::make_unique<os::testing::ScopedStateRoot>(true);
    com_ = std::make_unique<com::ScopedCoInitialize>();
  }
  // Teardown runs in the reverse order of SetUp: COM ends while the state root still exists.
  void TearDown() override {
    com_.reset();
    root_.reset();
  }

 private:
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
  std::unique_ptr<com::ScopedCoInitialize> com_;
};
// The environment is registered during static initialization, before any test runs, and gtest
// takes ownership of the pointer.
[[maybe_unused]] static auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StateRootEnvironment);
