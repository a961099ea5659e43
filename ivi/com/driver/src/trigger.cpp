/*
 * Each trigger operation fails with E_IVI_METHOD_NOT_SUPPORTED, reported against IIviDCPwrTrigger
 * under its own method name. Other interfaces are looked up on the driver root through the weakly
 * held core.
 */
#include "trigger.h"

#include "ivibase/ivi_status.h"
#include "outputs.h"

namespace vandrel7300 {

namespace {
HRESULT Unsupported(std::string_view method) {
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, ivi::IIviDCPwrTrigger::kIid, method);
}
}  // namespace

HRESULT CVandrel7300Trigger::Initiate() { return Unsupported("Initiate"); }
HRESULT CVandrel7300Trigger::Abort() { return Unsupported("Abort"); }
HRESULT CVandrel7300Trigger::SendSoftwareTrigger() { return Unsupported("SendSoftwareTrigger"); }

HRESULT CVandrel7300Trigger::QueryInterfaceMore(const IID& iid, void** result) {
  return QueryDriverRoot(core_, iid, result);
}

}  // namespace vandrel7300
