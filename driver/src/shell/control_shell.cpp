// What makes the controller object a control on a form: its persisted
// properties, the view its host draws from, its property page and About box.
#include <utility>

#include "gpib_session.h"
#include "rmc7300.h"
#include "shell/about_box.h"
#include "shell/control_icon.h"
#include "shell/prop_page.h"
#include "shell/shell_resources.h"
#include "shell/ui_bridge.h"

namespace rmc7300 {

namespace {

inline constexpr const char* kCx = "_cx";
inline constexpr const char* kCy = "_cy";
inline constexpr const char* kSrqInterval = "SRQInterval";
inline constexpr const char* kSrqEnabled = "SRQEnabled";

using com::ReadBagProperty;

// The control's dialogs, through its UI module beside this library.
ui::Dialogs& Dialogs() {
  static const int anchor = 0;
  static ui::Dialogs dialogs(&anchor, ui::kModuleNames);
  return dialogs;
}

}  // namespace

static_assert(CRmc7300::kMiscStatus == 132497);

// ---------------------------------------------------------------- persistence

HRESULT CRmc7300::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_Rmc7300;
  return S_OK;
}

HRESULT CRmc7300::InitNew() { return S_OK; }  // a new control has its initial values already

HRESULT CRmc7300::Load(IPropertyBag* bag) {
  if (bag == nullptr) return E_POINTER;
  // In the saved order: SRQInterval (which switches polling on) before
  // SRQEnabled, so that a stored "off" ends with polling off.
  com::Variant cx(uint32_t{0}), cy(uint32_t{0});
  HRESULT hr = ReadBagProperty(bag, kCx, &cx);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) extent_.cx = static_cast<int32_t>(cx.GetUI4());
  hr = ReadBagProperty(bag, kCy, &cy);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) extent_.cy = static_cast<int32_t>(cy.GetUI4());

  com::Variant interval(int16_t{0});
  hr = ReadBagProperty(bag, kSrqInterval, &interval);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) put_SRQInterval(interval.GetI2());

  com::Variant enabled(VARIANT_FALSE);
  hr = ReadBagProperty(bag, kSrqEnabled, &enabled);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) put_SRQEnabled(enabled.GetBool());

  dirty_ = false;  // the control is what its host stored
  return S_OK;
}

HRESULT CRmc7300::Save(IPropertyBag* bag, bool clearDirty, bool /*saveAll*/) {
  if (bag == nullptr) return E_POINTER;
  const std::pair<const char*, com::Variant> properties[] = {
      {kCx, com::Variant(static_cast<uint32_t>(extent_.cx))},
      {kCy, com::Variant(static_cast<uint32_t>(extent_.cy))},
      {kSrqInterval, com::Variant(srqInterval_)},
      {kSrqEnabled, com::Variant(ToVariantBool(srqTimer_ != 0))},
  };
  for (const auto& [name, value] : properties) {
    const HRESULT hr = bag->Write(name, value);
    if (FAILED(hr)) return hr;
  }
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT CRmc7300::Draw(ControlCanvas* canvas, const RECTL& bounds) {
  if (canvas == nullptr) return E_POINTER;
  if (userMode_) {
    canvas->FillRect(bounds, backColor_);
  } else {
    canvas->DrawIcon(bounds.left, bounds.top, kControlIconXpm);
  }
  return S_OK;
}

// ---------------------------------------------------------------- dialogs

HRESULT CRmc7300::GetPages(std::vector<CLSID>* pages) { return com::OnePropertyPage(CLSID_PropPage, pages); }

HRESULT CRmc7300::ShowPropertyPages() {
  return com::ShowPropertyPageFor<CPropPage>(
      Identity(), [](CPropPage* page) { return Dialogs().ShowPropertyFrame(page, res::kProjectName); });
}

HRESULT CRmc7300::AboutBox() {
  return com::ShowAboutBoxFor(
      [] { Dialogs().ShowAboutBox(BuildAboutBoxContent(VisaSpecVersion()), AboutBoxText); });
}

}  // namespace rmc7300
