/*
 * Implements the registry settings control. It holds Branch, Vendor and AppName, opens one key
 * from them under the chosen root, reads and writes typed values in that key, and saves and loads
 * its settings through property bags and streams. Each setter goes through Changed, which marks
 * the control dirty and notifies listeners; the loaders apply stored values through those setters
 * and clear dirty afterwards. Value reads fall back to the caller's DefaultValue rather than
 * failing. Reads and writes act on the key RegCreate or RegOpen last opened, so a later change of
 * Branch, Vendor or AppName reaches them only after one of those is called again.
 */
#include "regis_ctrl.h"

#include "about_box.h"
#include "control_icon.h"
#include "prop_page.h"
#include "property_stream.h"
#include "resources.h"
#include "ui_bridge.h"

namespace cellarix {
namespace {

// Save and Load must agree on these names; a bag stored under another name loads as "not stored"
// and keeps the current value.
inline constexpr const char* kCx = "_cx";
inline constexpr const char* kCy = "_cy";
inline constexpr const char* kBranch = "Branch";
inline constexpr const char* kVendor = "Vendor";
inline constexpr const char* kAppName = "AppName";

// A DefaultValue as the type read; 0 or "" when it does not convert (also
// when the caller left it out).
int32_t LongOf(const com::Variant& v) {
  com::Variant converted;
  return SUCCEEDED(v.ChangeType(VT_I4, &converted)) ? converted.GetI4() : 0;
}
std::string TextOf(const com::Variant& v) {
  com::Variant converted;
  return SUCCEEDED(v.ChangeType(VT_BSTR, &converted)) ? converted.GetString() : std::string();
}

// The control's dialogs, through its UI module beside this library.
ui::Dialogs& Dialogs() {
  // Built on first use only; a function-local static is initialized once, even when first calls
  // run concurrently.
  static const int anchor = 0;
  static ui::Dialogs dialogs(&anchor, ui::kModuleNames);
  return dialogs;
}

}  // namespace

// Fails the build if the class's kMiscStatus no longer equals this value.
static_assert(CRegisCtrl::kMiscStatus == 132497);

// Starts from the resource defaults, which is why InitNew has nothing to do.
CRegisCtrl::CRegisCtrl()
    : branch_(res::kDefaultBranch), vendor_(res::kDefaultVendor), appName_(res::kDefaultAppName) {}

// ---------------------------------------------------------------- settings

HRESULT CRegisCtrl::get_Branch(int32_t* branch) {
  if (branch == nullptr) return E_POINTER;
  *branch = branch_;
  return S_OK;
}

HRESULT CRegisCtrl::put_Branch(int32_t branch) {
  // Only the two roots exist; any other value would index past them.
  if (!RootOfBranch(branch)) return E_INVALIDARG;
  branch_ = branch;
  Changed(dispid::Branch);
  return S_OK;
}

HRESULT CRegisCtrl::get_Vendor(std::string* vendor) {
  if (vendor == nullptr) return E_POINTER;
  *vendor = vendor_;
  return S_OK;
}

HRESULT CRegisCtrl::put_Vendor(const std::string& vendor) {
  vendor_ = vendor;
  Changed(dispid::Vendor);
  return S_OK;
}

HRESULT CRegisCtrl::get_AppName(std::string* appName) {
  if (appName == nullptr) return E_POINTER;
  *appName = appName_;
  return S_OK;
}

HRESULT CRegisCtrl::put_AppName(const std::string& appName) {
  appName_ = appName;
  Changed(dispid::AppName);
  return S_OK;
}

// Shared by the three setters; it sets dirty_ and fires OnChanged for the DISPID even when the new
// value equals the old.
void CRegisCtrl::Changed(DISPID id) {
  dirty_ = true;
  FireOnChanged(id);
}

// ---------------------------------------------------------------- the key

HRESULT CRegisCtrl::OpenKey(bool create) {
  // The key kept before is closed first, so a failing call leaves none open.
  key_.Close();
  // A branch_ with no root leaves no key open and still returns S_OK.
  const auto root = RootOfBranch(branch_);
  if (!root) return S_OK;
  const std::string path = SettingsKeyPath(vendor_, appName_);
  if (create) {
    key_.Create(*root, path);
  } else {
    key_.Open(*root, path);
  }
  return S_OK;  // a key that cannot be opened shows in the reads' defaults
}

// RegCreate and RegOpen differ only in the create flag passed to OpenKey.
HRESULT CRegisCtrl::RegCreate() { return OpenKey(true); }
HRESULT CRegisCtrl::RegOpen() { return OpenKey(false); }

HRESULT CRegisCtrl::RegClose() {
  key_.Close();
  return S_OK;
}

// A successful write sets dirty_; when no key is open the call returns S_OK with nothing written,
// and a refused write returns E_FAIL.
HRESULT CRegisCtrl::WriteValue(const std::string& valueName, const os::reg::Value& value) {
  switch (key_.Write(valueName, value)) {
    case SettingsKey::WriteResult::Written:
      dirty_ = true;
      return S_OK;
    case SettingsKey::WriteResult::NotOpen:
      return S_OK;  // no key open: nothing is written
    case SettingsKey::WriteResult::Refused:
      break;
  }
  return E_FAIL;
}

// Stored bytes become text only if TextFromBytes accepts them for a buffer of bufferBytes;
// otherwise, or when nothing is stored, the default converted to text is returned. DblData and
// StrData pass different buffer sizes.
std::string CRegisCtrl::ReadText(const std::string& valueName, const com::Variant& defaultValue,
                                 size_t bufferBytes) const {
  if (auto bytes = key_.Read(valueName)) {
    if (auto text = TextFromBytes(*bytes, bufferBytes)) return *text;
  }
  return TextOf(defaultValue);
}

HRESULT CRegisCtrl::get_LongData(const std::string& valueName, const com::Variant& defaultValue, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  std::optional<int32_t> stored;
  // A missing value, or bytes LongFromBytes rejects, falls back to DefaultValue as an integer.
  if (auto bytes = key_.Read(valueName)) stored = LongFromBytes(*bytes);
  *value = stored ? *stored : LongOf(defaultValue);
  return S_OK;
}

// Writes ignore DefaultValue; the int32 is stored as its unsigned bit pattern, so -1 becomes
// 0xFFFFFFFF.
HRESULT CRegisCtrl::put_LongData(const std::string& valueName, const com::Variant&, int32_t value) {
  return WriteValue(valueName, os::reg::Value::Dword(static_cast<uint32_t>(value)));
}

HRESULT CRegisCtrl::get_DblData(const std::string& valueName, const com::Variant& defaultValue, double* value) {
  if (value == nullptr) return E_POINTER;
  *value = ParseDouble(ReadText(valueName, defaultValue, res::kDblDataBufferBytes));
  return S_OK;
}

HRESULT CRegisCtrl::put_DblData(const std::string& valueName, const com::Variant&, double value) {
  return WriteValue(valueName, os::reg::Value::String(FormatDouble(value)));
}

HRESULT CRegisCtrl::get_StrData(const std::string& valueName, const com::Variant& defaultValue, std::string* value) {
  if (value == nullptr) return E_POINTER;
  *value = ReadText(valueName, defaultValue, res::kStrDataBufferBytes);
  return S_OK;
}

HRESULT CRegisCtrl::put_StrData(const std::string& valueName, const com::Variant&, const std::string& value) {
  return WriteValue(valueName, os::reg::Value::String(value));
}

// ---------------------------------------------------------------- persistence

HRESULT CRegisCtrl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_RegisCtrl;
  return S_OK;
}

HRESULT CRegisCtrl::InitNew() { return S_OK; }  // a new control has its defaults already

// Applies loaded values through the setters, so a Branch put_Branch refuses fails the load with
// E_INVALIDARG before Vendor or AppName change. An empty variant means not stored and keeps the
// current value. The setters fire change notices and set dirty_, which both loaders reset
// afterwards.
HRESULT CRegisCtrl::Apply(const com::Variant& branch, const com::Variant& vendor, const com::Variant& appName) {
  if (!branch.IsEmpty()) {
    com::Variant value;
    HRESULT hr = branch.ChangeType(VT_I4, &value);
    if (SUCCEEDED(hr)) hr = put_Branch(value.GetI4());
    if (FAILED(hr)) return hr;
  }
  if (!vendor.IsEmpty()) put_Vendor(TextOf(vendor));
  if (!appName.IsEmpty()) put_AppName(TextOf(appName));
  return S_OK;
}

HRESULT CRegisCtrl::Load(IPropertyBag* bag) {
  if (bag == nullptr) return E_POINTER;
  com::Variant cx(uint32_t{0}), cy(uint32_t{0});
  com::Variant branch(int32_t{0}), vendor(std::string{}), appName(std::string{});
  const std::pair<const char*, com::Variant*> properties[] = {
      {kCx, &cx}, {kCy, &cy}, {kBranch, &branch}, {kVendor, &vendor}, {kAppName, &appName}};
  // Any failure other than S_FALSE aborts the load before anything is applied.
  for (auto& [name, value] : properties) {
    const HRESULT hr = com::ReadBagProperty(bag, name, value);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) *value = com::Variant();  // not stored: keeps its value
  }
  const HRESULT hr = Apply(branch, vendor, appName);
  if (FAILED(hr)) return hr;
  // The extent is stored as unsigned 32 bits and cast back, so a stored 4294967295 gives -1.
  if (!cx.IsEmpty()) extent_.cx = static_cast<int32_t>(cx.GetUI4());
  if (!cy.IsEmpty()) extent_.cy = static_cast<int32_t>(cy.GetUI4());
  dirty_ = false;  // the control is what its host stored
  return S_OK;
}

// Writes all five properties whatever saveAll says; if a write fails, the earlier ones stay in the
// bag and dirty_ is unchanged.
HRESULT CRegisCtrl::Save(IPropertyBag* bag, bool clearDirty, bool /*saveAll*/) {
  if (bag == nullptr) return E_POINTER;
  const std::pair<const char*, com::Variant> properties[] = {
      {kCx, com::Variant(static_cast<uint32_t>(extent_.cx))},
      {kCy, com::Variant(static_cast<uint32_t>(extent_.cy))},
      {kBranch, com::Variant(branch_)},
      {kVendor, com::Variant(vendor_)},
      {kAppName, com::Variant(appName_)},
  };
  for (const auto& [name, value] : properties) {
    const HRESULT hr = bag->Write(name, value);
    if (FAILED(hr)) return hr;
  }
  if (clearDirty) dirty_ = false;
  return S_OK;
}

// A null stream is left to ReadProperties, which returns E_POINTER. The extent is taken only once
// Apply has succeeded.
HRESULT CRegisCtrl::Load(IStream* stream) {
  SavedProperties saved;
  HRESULT hr = ReadProperties(stream, &saved);
  if (FAILED(hr)) return hr;
  hr = Apply(saved.branch, saved.vendor, saved.appName);
  if (FAILED(hr)) return hr;
  extent_ = saved.extent;
  dirty_ = false;
  return S_OK;
}

HRESULT CRegisCtrl::Save(IStream* stream, bool clearDirty) {
  // Branch is saved as an integer and Vendor and AppName as text; Load converts them back through
  // Apply.
  const SavedProperties saved{extent_, com::Variant(branch_), com::Variant(vendor_), com::Variant(appName_)};
  const HRESULT hr = WriteProperties(stream, saved);
  if (FAILED(hr)) return hr;
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT CRegisCtrl::GetSizeMax(uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = StreamSize({extent_, com::Variant(branch_), com::Variant(vendor_), com::Variant(appName_)});
  return S_OK;
}

// ---------------------------------------------------------------- view

HRESULT CRegisCtrl::Draw(ControlCanvas* canvas, const RECTL& bounds) {
  if (canvas == nullptr) return E_POINTER;
  if (!userMode_) canvas->DrawIcon(bounds.left, bounds.top, kControlIconXpm);  // invisible at run time
  return S_OK;
}

HRESULT CRegisCtrl::IsDirty() { return ControlViewImpl::IsDirty(); }

// ---------------------------------------------------------------- dialogs

HRESULT CRegisCtrl::GetPages(std::vector<CLSID>* pages) { return com::OnePropertyPage(CLSID_PropPage, pages); }

HRESULT CRegisCtrl::ShowPropertyPages() {
  // The page is created for this control's identity and shown in a frame captioned with the
  // project name.
  return com::ShowPropertyPageFor<CPropPage>(
      Identity(), [](CPropPage* page) { return Dialogs().ShowPropertyFrame(page, res::kProjectName); });
}

HRESULT CRegisCtrl::AboutBox() {
  // The content is built fresh on each call and handed to ShowAboutBox together with AboutBoxText.
  return com::ShowAboutBoxFor([] { Dialogs().ShowAboutBox(BuildAboutBoxContent(), AboutBoxText); });
}

}  // namespace cellarix
