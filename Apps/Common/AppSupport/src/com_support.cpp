/*
 * Check and CannotCreate turn a failed HRESULT into AppError, using the pending error object's
 * description. CommonMsgBoxes and DeviceOptionsSource each try to create their object only once,
 * so after a failed creation callers get null. VisaSessionTimeout passes the time-out to
 * viSetAttribute and ignores the status it returns.
 */
#include "app_support/com_support.h"

#include <cstdio>

#include "com/errorinfo.h"
#include "visa/visa.h"

namespace apps {
namespace {

std::string HexCode(HRESULT hr) {
  char text[16];
  // Prints eight upper-case hex digits with leading zeros, so 0x80004005 becomes "80004005"; the
  // 16-byte buffer leaves room for the terminator.
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

void Check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  std::string description = com::TakeErrorDescription();
  // With no description, only the code is shown, as in "Automation error 0x80004005".
  if (description.empty()) description = "Automation error 0x" + HexCode(hr);
  throw AppError(ErrorNumberOf(hr), description);
}

AppError CannotCreate(std::string_view progId, HRESULT hr) {
  std::string detail = com::TakeErrorDescription();
  std::string description =
      "ActiveX component can't create object (" + std::string(progId) + ", 0x" + HexCode(hr) + ")";
  if (!detail.empty()) description += ": " + detail;
  return AppError(kCannotCreateObject, description);
}

void VisaSessionTimeout::Set(int32_t session, uint32_t milliseconds) {
  viSetAttribute(static_cast<ViSession>(session), VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(milliseconds));
}

wrmccommon::ICommonMsgBox* CommonMsgBoxes::Box() {
  if (!tried_) {
    // tried_ is set before the creation attempt, so a failure is not retried and every later call
    // gets null.
    tried_ = true;
    com::CreateInstance<wrmccommon::ICommonMsgBox>(wrmccommon::kProgIdCommonMsgBox, box_);
  }
  return box_.Get();
}

void CommonMsgBoxes::ShowErrorBox(int32_t code, const std::string& message) {
  int32_t result = 0;
  if (auto* box = Box()) {
    box->ShowErrorBox(code, message, &result);
    return;
  }
  // With no box, the message goes to stderr in the form "name: error 5: text".
  std::fprintf(stderr, "%s: error %d: %s\n", programName_.c_str(), code, message.c_str());
}

void CommonMsgBoxes::ShowAboutBox(const std::string& programFolder) {
  int32_t result = 0;
  if (auto* box = Box()) box->ShowAboutBox(programFolder, &result);
}

com::ComPtr<wrmccommon::IDeviceOptions> DeviceOptionsSource::Object() {
  if (!tried_) {
    tried_ = true;
    com::CreateInstance<wrmccommon::IDeviceOptions>(wrmccommon::kProgIdDeviceOptions, options_);
  }
  return options_;
}

std::string DeviceOptionsSource::DevName() {
  std::string name;
  if (auto options = Object()) options->get_DevName(&name);
  return name;
}

void DeviceOptionsSource::SetDevName(const std::string& name) {
  auto options = Object();
  // DevName returns an empty name when the object is missing, but here a missing object throws the
  // 429 error, carrying E_FAIL.
  if (!options) throw CannotCreate(wrmccommon::kProgIdDeviceOptions, E_FAIL);
  Check(options->put_DevName(name));
}

}  // namespace apps
