#pragma once
// The utility programs' side of the COM runtime: failed calls turned into
// AppError, objects created by ProgID, and the shared ports bound to
// wRmcCommon (CommonMsgBox, DeviceOptions) and to the VISA library.
#include <string>
#include <string_view>

#include "app_support/app_error.h"
#include "app_support/shared_ports.h"
#include "com/activation.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace apps {

inline constexpr int32_t kCannotCreateObject = 429;

// A failed call becomes AppError with the error object's description.
void Check(HRESULT hr);

// "ActiveX component can't create object" (429) naming the ProgID, the HRESULT and the detail.
AppError CannotCreate(std::string_view progId, HRESULT hr);

template <com::Interface I>
com::ComPtr<I> Create(std::string_view progId) {
  com::ComPtr<I> object;
  const HRESULT hr = com::CreateInstance<I>(progId, object);
  if (FAILED(hr) || !object) throw CannotCreate(progId, hr);
  return object;
}

// The interface I of an object handed out as IDispatch; "Object variable not set" for null.
template <com::Interface I>
com::ComPtr<I> Query(IDispatch* object) {
  com::ComPtr<I> result;
  if (object == nullptr) throw ObjectNotSet();
  Check(object->QueryInterface(com::IidOf<I>(), result.PutVoid()));
  return result;
}

// viSetAttribute(VI_ATTR_TMO_VALUE) on the session.
class VisaSessionTimeout : public SessionTimeout {
 public:
  void Set(int32_t session, uint32_t milliseconds) override;
};

// CommonMsgBox, created on first use and kept. When it cannot be created the
// text goes to stderr, headed by the program's name.
class CommonMsgBoxes : public MessageBoxes {
 public:
  explicit CommonMsgBoxes(std::string programName) : programName_(std::move(programName)) {}
  void ShowErrorBox(int32_t code, const std::string& message) override;
  void ShowAboutBox(const std::string& programFolder) override;

 private:
  wrmccommon::ICommonMsgBox* Box();
  std::string programName_;
  com::ComPtr<wrmccommon::ICommonMsgBox> box_;
  bool tried_ = false;
};

// The program's DeviceOptions object, created on first use and kept for the
// run, so that a changed DevName is stored when the program ends.
class DeviceOptionsSource : public DevNameSource {
 public:
  std::string DevName() override;
  void SetDevName(const std::string& name) override;
  // The object itself, for the Instrument Options dialog (null when it cannot be created).
  com::ComPtr<wrmccommon::IDeviceOptions> Object();
  // Drops the object; DeviceOptions stores the name as it goes.
  void Release() { options_.Reset(); }

 private:
  com::ComPtr<wrmccommon::IDeviceOptions> options_;
  bool tried_ = false;
};

}  // namespace apps
