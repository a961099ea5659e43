/*
 * Turns failed COM calls into AppError: Check numbers them through ErrorNumberOf, Invoke adds the
 * null-object check, and ThrowCannotCreate builds error 429.
 */
#include "app_services/com_calls.h"

#include <cstdio>

#include "com/errorinfo.h"

namespace apps {

std::string HexCode(HRESULT hr) {
  char text[16];
  // The code is zero-padded to eight digits, so 0xE gives "0000000E".
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

void Check(HRESULT hr) {
  // The number comes from ErrorNumberOf, so a failure of 0x800A0006 throws AppError 6.
  com::Check(hr, "Automation error 0x", [&](const std::string& description) { return AppError(ErrorNumberOf(hr), description); });
}

com::Variant Invoke(IDispatch* object, DISPID id, uint16_t flags, const std::vector<com::Variant>& args) {
  // A null object throws error 91 before any call is made.
  if (object == nullptr) throw ObjectNotSet();
  com::Variant result;
  Check(com::InvokeByDispid(object, id, flags, args, &result));
  return result;
}

void ThrowCannotCreate(std::string_view progId, HRESULT hr) {
  std::string detail = com::TakeErrorDescription();
  std::string description = "ActiveX component can't create object (" + std::string(progId) + ", 0x" + HexCode(hr) + ")";
  // The error object's text is appended only when there is one, after ": ".
  if (!detail.empty()) description += ": " + detail;
  throw AppError(err::kCannotCreateObject, description);
}

}  // namespace apps
