#pragma once
// The type library of Cellarix, the registry settings control: its interface
// with IID and DISPIDs, the class identifiers and ProgIDs, and the dispatch
// table of the dual interface. Host programs include this header and create
// the control through the COM runtime; they do not link it.
//
// The control keeps settings of its host under SOFTWARE\<Vendor>\<AppName>
// of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (Branch 0 or 1).
#include <cstdint>
#include <string>
#include <string_view>

#include "com/control.h"
#include "com/dispatch.h"
#include "com/types.h"
#include "com/unknown.h"
#include "com/variant.h"

namespace cellarix {

// ---------------------------------------------------------------- identities

inline constexpr GUID LIBID_CELLARIXLib = com::GuidFromText("{3EBE17C0-B9CB-11D1-B3CA-0080ADB715F2}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

inline constexpr CLSID CLSID_RegisCtrl = com::GuidFromText("{3EBE17CF-B9CB-11D1-B3CA-0080ADB715F2}");
inline constexpr CLSID CLSID_PropPage = com::GuidFromText("{F024C741-BA05-11D1-8266-52544C0108C4}");

inline constexpr std::string_view kProgIdRegisCtrl = "Cellarix.RegisCtrl";
inline constexpr std::string_view kProgIdRegisCtrlVersioned = "Cellarix.RegisCtrl.1";
inline constexpr std::string_view kProgIdPropPage = "Cellarix.PropPage";
inline constexpr std::string_view kProgIdPropPageVersioned = "Cellarix.PropPage.1";

// The root key a control works under: an index into [HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER].
enum tagREGBRANCH : int32_t { REGBRANCH_HKLM = 0, REGBRANCH_HKCU = 1 };

// ---------------------------------------------------------------- DISPIDs

namespace dispid {
inline constexpr DISPID Branch = 1, Vendor = 2, AppName = 3, RegCreate = 4, RegOpen = 5, RegClose = 6,
                        LongData = 7, DblData = 8, StrData = 9, AboutBox = -552;
}  // namespace dispid

// ---------------------------------------------------------------- interfaces

// Every member answers S_OK but for the failures named here: E_INVALIDARG for a
// Branch other than 0 and 1, and for a value name the registry cannot keep (a
// line break or NUL); E_FAIL when the registry refuses a write. A read that
// finds nothing (no key open, no such value, a value too long for its reader)
// gives its DefaultValue converted to the type read (0 or "" when it does not
// convert). A write while no key is open does nothing.
struct IRegisCtrl : IDispatch {
  COM_INTERFACE(IRegisCtrl, IDispatch, "{3EBE17CE-B9CB-11D1-B3CA-0080ADB715F2}");
  virtual HRESULT get_Branch(int32_t* branch) = 0;  // a tagREGBRANCH
  virtual HRESULT put_Branch(int32_t branch) = 0;
  virtual HRESULT get_Vendor(std::string* vendor) = 0;
  virtual HRESULT put_Vendor(const std::string& vendor) = 0;
  virtual HRESULT get_AppName(std::string* appName) = 0;
  virtual HRESULT put_AppName(const std::string& appName) = 0;
  // Create (or open) the key SOFTWARE\<Vendor>\<AppName> under the Branch's root
  // and keep it open; RegOpen only opens an existing one. Both close the key
  // kept before; when they fail no key is open. RegClose closes it.
  virtual HRESULT RegCreate() = 0;
  virtual HRESULT RegOpen() = 0;
  virtual HRESULT RegClose() = 0;
  // A 32-bit value: the first four bytes of the value (REG_DWORD when written).
  virtual HRESULT get_LongData(const std::string& valueName, const com::Variant& defaultValue, int32_t* value) = 0;
  virtual HRESULT put_LongData(const std::string& valueName, const com::Variant& defaultValue, int32_t value) = 0;
  // A real, kept as its "%f" text (C locale) in a REG_SZ value.
  virtual HRESULT get_DblData(const std::string& valueName, const com::Variant& defaultValue, double* value) = 0;
  virtual HRESULT put_DblData(const std::string& valueName, const com::Variant& defaultValue, double value) = 0;
  // A REG_SZ text of at most 255 bytes when read.
  virtual HRESULT get_StrData(const std::string& valueName, const com::Variant& defaultValue, std::string* value) = 0;
  virtual HRESULT put_StrData(const std::string& valueName, const com::Variant& defaultValue,
                              const std::string& value) = 0;
  virtual HRESULT AboutBox() = 0;
};

inline const com::DispatchTable& DispatchTableOf(IRegisCtrl*) {
  namespace d = dispid;
  static const com::DispatchTable table = com::DispatchTable::Build<IRegisCtrl>({
      com::Get(d::Branch, "Branch", &IRegisCtrl::get_Branch),
      com::Put(d::Branch, "Branch", &IRegisCtrl::put_Branch),
      com::Get(d::Vendor, "Vendor", &IRegisCtrl::get_Vendor),
      com::Put(d::Vendor, "Vendor", &IRegisCtrl::put_Vendor),
      com::Get(d::AppName, "AppName", &IRegisCtrl::get_AppName),
      com::Put(d::AppName, "AppName", &IRegisCtrl::put_AppName),
      com::Method(d::RegCreate, "RegCreate", &IRegisCtrl::RegCreate),
      com::Method(d::RegOpen, "RegOpen", &IRegisCtrl::RegOpen),
      com::Method(d::RegClose, "RegClose", &IRegisCtrl::RegClose),
      com::Get(d::LongData, "LongData", &IRegisCtrl::get_LongData),
      com::Put(d::LongData, "LongData", &IRegisCtrl::put_LongData),
      com::Get(d::DblData, "DblData", &IRegisCtrl::get_DblData),
      com::Put(d::DblData, "DblData", &IRegisCtrl::put_DblData),
      com::Get(d::StrData, "StrData", &IRegisCtrl::get_StrData),
      com::Put(d::StrData, "StrData", &IRegisCtrl::put_StrData),
      com::Method(d::AboutBox, "AboutBox", &IRegisCtrl::AboutBox),
  });
  return table;
}

// The control's property page ("General"): the Branch list and the Vendor and
// AppName boxes, as its Qt frame binds them.
struct IRegisCtrlPropPage : IPropertyPage {
  COM_INTERFACE(IRegisCtrlPropPage, IPropertyPage, "{6B1E0F2A-3C7D-4E59-9A21-5D8C4F0B7E13}");
  // The entry selected in the Branch list (-1: none).
  virtual HRESULT GetBranchSelection(int32_t* index) = 0;
  virtual HRESULT GetVendorText(std::string* text) = 0;
  virtual HRESULT GetAppNameText(std::string* text) = 0;
  // The user changed a field: the page becomes dirty and tells its site.
  virtual HRESULT SelectBranch(int32_t index) = 0;
  virtual HRESULT EditVendor(const std::string& text) = 0;
  virtual HRESULT EditAppName(const std::string& text) = 0;
};

// The entries of the page's Branch list, in order (the index is the Branch value).
inline constexpr const char* kBranchEntries[] = {"0 - REGBRANCH_HKLM", "1 - REGBRANCH_HKCU"};

}  // namespace cellarix
