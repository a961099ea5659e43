#pragma once
// The type library of the wRmcCommon server: the About and error boxes
// (CommonMsgBox) and the stored resource name (DeviceOptions) that the utility
// programs share. Clients include this header and create the objects through the
// COM runtime; they do not link wRmcCommon.
//
// Text arguments follow the runtime's rule that an empty text and a null text
// are the same: ShowAboutBox("") and ShowErrorBox(code, "") show nothing and
// return S_FALSE.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/dispatch.h"
#include "com/types.h"
#include "com/unknown.h"
#include "wrmccommon/settings_key.h"

namespace wrmccommon {

inline constexpr GUID LIBID_WRMCCOMMONLib = com::GuidFromText("{E5503E40-F85A-473B-ADEA-6F2A0DCA247D}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

inline constexpr CLSID CLSID_CommonMsgBox = com::GuidFromText("{C5D1BF3E-2079-44D7-942D-C9DDCF617958}");
inline constexpr CLSID CLSID_DeviceOptions = com::GuidFromText("{38192E24-924C-4FD9-A19B-008A6FDB8024}");

inline constexpr std::string_view kProgIdCommonMsgBox = "WRmcCommon.AboutBox";
inline constexpr std::string_view kProgIdDeviceOptions = "WRmcCommon.DeviceOptions";

// The server's library, installed beside the COM runtime: a program whose
// registry is refused creates the error box from it without the registry.
inline constexpr std::string_view kServerLibraryFileName = "libwRmcCommon.so";

// Results of the two boxes.
inline constexpr int32_t kBoxClosedOk = 1;      // OK or Enter
inline constexpr int32_t kBoxClosedCancel = 2;  // Esc or the close box
inline constexpr int32_t kBoxNotShown = -1;     // no dialog could be shown

namespace dispid {
namespace CommonMsgBox {
inline constexpr DISPID ShowAboutBox = 1, ShowErrorBox = 2;
}
namespace DeviceOptions {
inline constexpr DISPID DevName = 1;
}
}  // namespace dispid

struct ICommonMsgBox : IDispatch {
  COM_INTERFACE(ICommonMsgBox, IDispatch, "{51E05EC8-9E33-441F-92D9-67E7C578F5DA}");
  // The About box listing the utility programs in `strAppBasePath` (the caller's
  // program folder) and the shared libraries, with their product names and versions.
  virtual HRESULT ShowAboutBox(const std::string& strAppBasePath, int32_t* pResult) = 0;
  // Beeps, then shows "App Error Code: <lCode>" above `strMsg`.
  virtual HRESULT ShowErrorBox(int32_t lCode, const std::string& strMsg, int32_t* pResult) = 0;
};

struct IDeviceOptions : IDispatch {
  COM_INTERFACE(IDeviceOptions, IDispatch, "{37ACB7DD-1AD0-4220-A6C6-03D39D010A06}");
  // The object's copy of DevName, read from the registry when the object was
  // created; stored back when the object goes away, if it was changed.
  virtual HRESULT get_DevName(std::string* pVal) = 0;
  virtual HRESULT put_DevName(const std::string& newVal) = 0;
};

inline const com::DispatchTable& DispatchTableOf(ICommonMsgBox*) {
  static const com::DispatchTable table = com::DispatchTable::Build<ICommonMsgBox>({
      com::Method(dispid::CommonMsgBox::ShowAboutBox, "ShowAboutBox", &ICommonMsgBox::ShowAboutBox),
      com::Method(dispid::CommonMsgBox::ShowErrorBox, "ShowErrorBox", &ICommonMsgBox::ShowErrorBox),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IDeviceOptions*) {
  static const com::DispatchTable table = com::DispatchTable::Build<IDeviceOptions>({
      com::Get(dispid::DeviceOptions::DevName, "DevName", &IDeviceOptions::get_DevName),
      com::Put(dispid::DeviceOptions::DevName, "DevName", &IDeviceOptions::put_DevName),
  });
  return table;
}

}  // namespace wrmccommon
