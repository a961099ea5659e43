/*
 * Declares the trigger object the driver hands out. It implements the driver's trigger interface
 * and IIviDCPwrTrigger, with error info for both. It holds the driver core only through a weak
 * reference, so it does not keep that core alive.
 */
#pragma once
// The driver's trigger: the controller has none, so every operation is
// unsupported.
#include <memory>

#include "com/errorinfo.h"
#include "com/object.h"
#include "driver_core.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {

class CVandrel7300Trigger
    : public com::Object<CVandrel7300Trigger, IVandrel7300Trigger, ivi::IIviDCPwrTrigger,
                         com::SupportErrorInfo<IVandrel7300Trigger, ivi::IIviDCPwrTrigger>> {
 public:
  explicit CVandrel7300Trigger(std::weak_ptr<CDriverCore> core) : core_(std::move(core)) {}

  HRESULT Initiate() override;
  HRESULT Abort() override;
  HRESULT SendSoftwareTrigger() override;

  HRESULT QueryInterfaceMore(const IID& iid, void** result);

 private:
  std::weak_ptr<CDriverCore> core_;
};

}  // namespace vandrel7300
