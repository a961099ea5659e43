// The wRmcCommon server: the About and error boxes (CommonMsgBox) and the
// stored resource name (DeviceOptions) of the utility programs.
#include <exception>

#include "com/object.h"
#include "com/server.h"
#include "com/string_table.h"
#include "dev_name.h"
#include "dialog_host.h"
#include "os/known_folders.h"
#include "os/ui_hooks.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace wrmccommon {
namespace {

// This is the string id that ShowErrorBox loads; its template text is registered by
// COM_STRING_TABLE at the end of the file.
constexpr uint32_t kIdsErrorCodeLine = 101;

// The shared components (this library, the controller control and the database
// server) are installed side by side: the folder of this library.
std::string SharedComponentsFolder() {
  // The address of an object that lives in this library is passed, so the lookup gives this
  // library's folder and not the calling program's.
  static const int anchor = 0;
  return os::LibraryFolder(&anchor).string();
}

class CCommonMsgBox : public com::Object<CCommonMsgBox, com::DualImpl<ICommonMsgBox>> {
 public:
  HRESULT ShowAboutBox(const std::string& strAppBasePath, int32_t* pResult) override {
    // An empty folder returns before pResult is checked or written, so the caller's result value
    // stays untouched.
    if (strAppBasePath.empty()) return S_FALSE;
    if (pResult == nullptr) return E_POINTER;
    // A failure while gathering versions or showing the dialog still answers S_OK, with
    // kBoxNotShown as the result.
    try {
      *pResult = ShowAboutBoxDialog(BuildAboutBoxContent(strAppBasePath, SharedComponentsFolder()));
    } catch (const std::exception&) {
      *pResult = kBoxNotShown;
    }
    return S_OK;
  }

  HRESULT ShowErrorBox(int32_t lCode, const std::string& strMsg, int32_t* pResult) override {
    // The text check comes before the beep, so an empty message neither beeps nor shows anything.
    if (strMsg.empty()) return S_FALSE;
    if (pResult == nullptr) return E_POINTER;
    // The beep happens before and apart from the dialog, so it sounds even when the dialog cannot
    // be shown.
    os::ui::Beep();
    try {
      *pResult = ShowErrorBoxDialog({FormatErrorCodeLine(com::LoadString(kIdsErrorCodeLine), lCode), strMsg});
    } catch (const std::exception&) {
      *pResult = kBoxNotShown;
    }
    return S_OK;
  }
};

class CDeviceOptions : public com::Object<CDeviceOptions, com::DualImpl<IDeviceOptions>> {
 public:
  // Loading the setting when the object is created makes a load failure fail the creation itself,
  // reported as E_OUTOFMEMORY.
  HRESULT FinalConstruct() {
    try {
      setting_ = DevNameSetting::Load();
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // The name is written back only when the object is destroyed, and only if it changed. Exceptions
  // are swallowed because a destructor must not throw.
  ~CDeviceOptions() override {
    try {
      setting_.StoreIfChanged();
    } catch (const std::exception&) {
      // Registry failures are silent; the name is lost.
    }
  }

  HRESULT get_DevName(std::string* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = setting_.Get();
    return S_OK;
  }

  // No check is made on the name; an empty name is stored like any other.
  HRESULT put_DevName(const std::string& newVal) override {
    setting_.Set(newVal);
    return S_OK;
  }

 private:
  DevNameSetting setting_;
};

// Registers each class under its ProgID and CLSID with apartment threading, tied to this library's
// type library.
const std::string kCommonMsgBoxScript = com::ClassRegistryScript(
    {"WRmcCommon.AboutBox", CLSID_CommonMsgBox, "AboutBox Class", "Apartment", LIBID_WRMCCOMMONLib});
const std::string kDeviceOptionsScript = com::ClassRegistryScript(
    {"WRmcCommon.DeviceOptions", CLSID_DeviceOptions, "DeviceOptions Class", "Apartment", LIBID_WRMCCOMMONLib});

}  // namespace
}  // namespace wrmccommon

// The template's %ld is filled with the signed code by FormatErrorCodeLine.
COM_STRING_TABLE({wrmccommon::kIdsErrorCodeLine, "App Error Code: %ld"});
COM_OBJECT_ENTRY(wrmccommon::CLSID_CommonMsgBox, wrmccommon::CCommonMsgBox, wrmccommon::kCommonMsgBoxScript);
COM_OBJECT_ENTRY(wrmccommon::CLSID_DeviceOptions, wrmccommon::CDeviceOptions, wrmccommon::kDeviceOptionsScript);

// The type library lists both dispatch interfaces by IID, which is what lets callers reach them by
// name and DISPID.
COM_TYPE_LIBRARY({
    wrmccommon::LIBID_WRMCCOMMONLib, wrmccommon::kTypeLibMajor, wrmccommon::kTypeLibMinor,
    "WRmcCommon 1.0 Type Library", {},
    {{wrmccommon::ICommonMsgBox::kIid, "ICommonMsgBox"}, {wrmccommon::IDeviceOptions::kIid, "IDeviceOptions"}},
});

COM_SERVER_EXPORTS()
