// What makes the controller object a control on a form: its persisted
// properties, the view its host draws from, its property page and About box.
#include <new>
#include <utility>

#include "gpib_session.h"
#include "rmc7300.h"
#include "shell/about_box.h"
#include "shell/control_icon.h"
#include "shell/dialog_host.h"
#include "shell/prop_page.h"
#include "shell/shell_resources.h"

namespace rmc7300 {

namespace {

inline constexpr const char* kCx = "_cx";
inline constexpr const char* kCy = "_cy";
inline constexpr const char* kSrqInterval = "SRQInterval";
inline constexpr const char* kSrqEnabled = "SRQEnabled";

inline constexpr uint32_t kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME |
                                        OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
                                        OLEMISC_RECOMPOSEONRESIZE;
static_assert(kMiscStatus == 132497);

// Reads `name` from the bag in the type `value` holds: S_OK, S_FALSE when the
// bag does not hold it (the property keeps its value), or the failure.
HRESULT ReadProperty(IPropertyBag* bag, const char* name, com::Variant* value) {
  const HRESULT hr = bag->Read(name, value);
  return hr == E_INVALIDARG ? S_FALSE : hr;
}

}  // namespace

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
  HRESULT hr = ReadProperty(bag, kCx, &cx);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) extent_.cx = static_cast<int32_t>(cx.GetUI4());
  hr = ReadProperty(bag, kCy, &cy);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) extent_.cy = static_cast<int32_t>(cy.GetUI4());

  com::Variant interval(int16_t{0});
  hr = ReadProperty(bag, kSrqInterval, &interval);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) put_SRQInterval(interval.GetI2());

  com::Variant enabled(VARIANT_FALSE);
  hr = ReadProperty(bag, kSrqEnabled, &enabled);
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

HRESULT CRmc7300::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

// ---------------------------------------------------------------- view

HRESULT CRmc7300::SetAmbient(VARIANT_BOOL userMode, OLE_COLOR backColor) {
  userMode_ = userMode != VARIANT_FALSE;
  backColor_ = backColor;
  return S_OK;
}

HRESULT CRmc7300::GetExtent(SIZEL* himetric) {
  if (himetric == nullptr) return E_POINTER;
  *himetric = extent_;
  return S_OK;
}

HRESULT CRmc7300::SetExtent(const SIZEL& himetric) { return himetric == extent_ ? S_OK : E_FAIL; }

HRESULT CRmc7300::GetMiscStatus(uint32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = kMiscStatus;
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

HRESULT CRmc7300::GetPages(std::vector<CLSID>* pages) {
  if (pages == nullptr) return E_POINTER;
  *pages = {CLSID_PropPage};
  return S_OK;
}

HRESULT CRmc7300::ShowPropertyPages() {
  com::ComPtr<CPropPage> page = com::MakeObject<CPropPage>();
  if (!page) return E_OUTOFMEMORY;
  IUnknown* self = Identity();
  page->SetObjects(1, &self);
  return ShowPropertyFrame(page.Get(), res::kProjectName) ? S_OK : E_FAIL;
}

HRESULT CRmc7300::AboutBox() {
  try {
    ShowAboutBoxDialog(BuildAboutBoxContent(VisaSpecVersion()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace rmc7300
