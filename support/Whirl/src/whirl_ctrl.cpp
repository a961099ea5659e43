/*
 * Implements the busy-indicator control. Run starts a thread timer whose Tick advances the frame
 * index and asks the site to repaint, and Draw paints the frame that the index names. Only
 * TimerRate is persisted, through a property bag, and it defaults to 1000 ms when absent. The
 * destructor stops the timer, because the timer callback captures a raw this.
 */
#include "whirl_ctrl.h"

#include <limits>

#include "frames.h"
#include "resources.h"
#include "ui_bridge.h"
#include "whirl_prop_page.h"

namespace whirl {
namespace {

constexpr const char* kTimerRateName = "TimerRate";

// OLEMISC_SETCLIENTSITEFIRST | ACTIVATEWHENVISIBLE | INSIDEOUT | CANTLINKINSIDE | RECOMPOSEONRESIZE
constexpr uint32_t kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                 OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kMiscStatus == 0x20191);

// A window timer's period: never shorter than 10 ms, and a negative rate
// (an unsigned period beyond range) as the longest one.
uint32_t TimerPeriod(int32_t rate) {
  constexpr uint32_t kMinimum = 10;
  constexpr uint32_t kMaximum = std::numeric_limits<int32_t>::max();
  if (rate < 0) return kMaximum;
  // For example, a rate of 0 or 5 gives 10, 1000 gives 1000, and -1 gives 2147483647.
  return static_cast<uint32_t>(rate) < kMinimum ? kMinimum : static_cast<uint32_t>(rate);
}

// The control's dialogs, through its UI module beside this library.
ui::Dialogs& Dialogs() {
  static const int anchor = 0;
  // Built on the first call and shared by every control instance in the process.
  static ui::Dialogs dialogs(&anchor, ui::kModuleNames);
  return dialogs;
}

}  // namespace

CWhirlCtrl::~CWhirlCtrl() { Stop(); }

HRESULT CWhirlCtrl::get_TimerRate(int32_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = timerRate_;
  return S_OK;
}

HRESULT CWhirlCtrl::put_TimerRate(int32_t value) {
  timerRate_ = value;  // a running timer keeps its period; the control is not marked changed
  return S_OK;
}

HRESULT CWhirlCtrl::Reset() {
  currentFrame_ = 0;
  return S_OK;
}

HRESULT CWhirlCtrl::Run() {
  // Stopping first means a second Run replaces the timer rather than leaving the old one ticking
  // alongside the new one.
  Stop();
  // The timer holds no reference: the destructor kills it before the object goes.
  timer_ = os::SetTimer(TimerPeriod(timerRate_), [this](os::TimerId) { Tick(); });
  // SetTimer returns 0 when no timer was made; timer_ then stays 0, so Stop does nothing.
  return timer_ != 0 ? S_OK : E_FAIL;
}

HRESULT CWhirlCtrl::Stop() {
  if (timer_ != 0) os::KillTimer(timer_);
  timer_ = 0;
  return S_OK;
}

HRESULT CWhirlCtrl::AboutBox() {
  return com::ShowAboutBoxFor([] {
    // The About box shows frame 0 as its picture, and AboutBoxText, the text form of the same
    // content, is passed along with it.
    Dialogs().ShowAboutBox({res::kAboutCaption, res::kAboutVersion, res::kAboutNotice, FrameXpm(0)}, AboutBoxText);
  });
}

void CWhirlCtrl::Tick() {
  // Wraps 9 back to 0, which keeps currentFrame_ within the 0-9 range that FrameXpm accepts.
  if (++currentFrame_ >= kFrameCount) currentFrame_ = 0;
  // Without a site the frame still advances, but nothing is repainted.
  if (site_) site_->InvalidateControl();
}

// ---------------------------------------------------------------- persistence

HRESULT CWhirlCtrl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_WhirlCtrl;
  return S_OK;
}

HRESULT CWhirlCtrl::InitNew() {
  timerRate_ = kDefaultTimerRate;
  dirty_ = false;
  return S_OK;
}

HRESULT CWhirlCtrl::Load(IPropertyBag* bag) {
  if (bag == nullptr) return E_POINTER;
  com::Variant rate(int32_t{0});
  const HRESULT hr = bag->Read(kTimerRateName, &rate);
  // E_INVALIDARG from Read is treated as the property being absent. Any other failure returns
  // early and leaves timerRate_ and dirty_ as they were.
  if (hr == E_INVALIDARG) {
    timerRate_ = kDefaultTimerRate;  // not stored: the default
  } else if (FAILED(hr)) {
    return hr;
  } else {
    timerRate_ = rate.GetI4();
  }
  dirty_ = false;
  return S_OK;
}

// saveAll is ignored and TimerRate is always written. dirty_ is cleared only when clearDirty is
// set and the write succeeded.
HRESULT CWhirlCtrl::Save(IPropertyBag* bag, bool clearDirty, bool /*saveAll*/) {
  if (bag == nullptr) return E_POINTER;
  const HRESULT hr = bag->Write(kTimerRateName, com::Variant(timerRate_));
  if (FAILED(hr)) return hr;
  if (clearDirty) dirty_ = false;
  return S_OK;
}

// ---------------------------------------------------------------- view

HRESULT CWhirlCtrl::SetSite(IWhirlSite* site) {
  site_ = site;
  return S_OK;
}

HRESULT CWhirlCtrl::GetMiscStatus(uint32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = kMiscStatus;
  return S_OK;
}

HRESULT CWhirlCtrl::Draw(ControlCanvas* canvas, const RECTL& bounds) {
  if (canvas == nullptr) return E_POINTER;
  canvas->FillRect(bounds, kColorButtonFace);
  canvas->DrawIcon(bounds.left, bounds.top, FrameXpm(currentFrame_));
  return S_OK;
}

HRESULT CWhirlCtrl::GetCurrentFrame(int32_t* frame) {
  if (frame == nullptr) return E_POINTER;
  *frame = currentFrame_;
  return S_OK;
}

HRESULT CWhirlCtrl::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CWhirlCtrl::GetPages(std::vector<CLSID>* pages) { return com::OnePropertyPage(CLSID_WhirlPropPage, pages); }

HRESULT CWhirlCtrl::ShowPropertyPages() {
  // The page is created for this control's identity and shown with the control's name as the frame
  // caption.
  return com::ShowPropertyPageFor<CWhirlPropPage>(
      Identity(), [](CWhirlPropPage* page) { return Dialogs().ShowPropertyFrame(page, res::kControlName); });
}

}  // namespace whirl
