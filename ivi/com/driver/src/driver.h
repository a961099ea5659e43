#pragma once
// CVandrel7300: the IVI-COM driver object, root of the outputs collection,
// the outputs and the trigger. Initialize connects it to one controller (or
// to none while simulating) and builds the channel list; Close undoes it.
#include <memory>
#include <mutex>
#include <string>

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "driver_core.h"
#include "outputs.h"
#include "raw_session.h"
#include "trigger.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {

class CVandrel7300
    : public com::Object<CVandrel7300, ivi::IIviDCPwr, ivi::IIviDriverUtility, ivi::IIviDriverIdentity,
                         ivi::IIviDriverOperation, IVandrel7300, IVandrel7300NodeChecker,
                         com::SupportErrorInfo<ivi::IIviDriver, ivi::IIviDriverUtility, ivi::IIviComponentIdentity,
                                               ivi::IIviDriverIdentity, ivi::IIviDriverOperation, ivi::IIviDCPwr,
                                               IVandrel7300, IVandrel7300NodeChecker>> {
 public:
  static constexpr std::string_view kComponentName = "Vandrel7300";
  static constexpr std::string_view kErrorSource = "Vandrel7300.DLL";

  CVandrel7300();
  ~CVandrel7300() override;

  // The outputs and trigger answer for their own interfaces, ahead of the
  // walk over the driver's own: the C wrapper asks for the outputs collection
  // on every call on a channel.
  HRESULT QueryInterface(const IID& iid, void** result) override;

  // IIviDriver
  HRESULT get_DriverOperation(ivi::IIviDriverOperation** result) override;
  HRESULT get_Identity(ivi::IIviDriverIdentity** result) override;
  HRESULT get_Utility(ivi::IIviDriverUtility** result) override;
  HRESULT Initialize(const std::string& resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                     const std::string& optionString) override;
  HRESULT get_Initialized(VARIANT_BOOL* result) override;
  HRESULT Close() override;

  // IIviDCPwr
  HRESULT get_Outputs(ivi::IIviDCPwrOutputs** result) override;
  HRESULT get_Trigger(ivi::IIviDCPwrTrigger** result) override;
  // IVandrel7300
  HRESULT get_Outputs(IVandrel7300Outputs** result) override;
  HRESULT get_Trigger(IVandrel7300Trigger** result) override;
  HRESULT get_VisaSession(IUnknown** result) override;

  // IIviComponentIdentity, IIviDriverIdentity
  HRESULT get_Description(std::string* result) override;
  HRESULT get_Revision(std::string* result) override;
  HRESULT get_Vendor(std::string* result) override;
  HRESULT get_InstrumentManufacturer(std::string* result) override;
  HRESULT get_InstrumentModel(std::string* result) override;
  HRESULT get_InstrumentFirmwareRevision(std::string* result) override;
  HRESULT get_Identifier(std::string* result) override;
  HRESULT get_SupportedInstrumentModels(std::string* result) override;
  HRESULT get_SpecificationMajorVersion(int32_t* result) override;
  HRESULT get_SpecificationMinorVersion(int32_t* result) override;
  HRESULT get_GroupCapabilities(std::string* result) override;

  // IIviDriverOperation
  HRESULT get_LogicalName(std::string* result) override;
  HRESULT get_IoResourceDescriptor(std::string* result) override;
  HRESULT get_Cache(VARIANT_BOOL* result) override;
  HRESULT put_Cache(VARIANT_BOOL value) override;
  HRESULT get_InterchangeCheck(VARIANT_BOOL* result) override;
  HRESULT put_InterchangeCheck(VARIANT_BOOL value) override;
  HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* result) override;
  HRESULT put_QueryInstrumentStatus(VARIANT_BOOL value) override;
  HRESULT get_RangeCheck(VARIANT_BOOL* result) override;
  HRESULT put_RangeCheck(VARIANT_BOOL value) override;
  HRESULT get_RecordCoercions(VARIANT_BOOL* result) override;
  HRESULT put_RecordCoercions(VARIANT_BOOL value) override;
  HRESULT get_Simulate(VARIANT_BOOL* result) override;
  HRESULT put_Simulate(VARIANT_BOOL value) override;
  HRESULT get_DriverSetup(std::string* result) override;
  HRESULT InvalidateAllAttributes() override;
  HRESULT ClearInterchangeWarnings() override;
  HRESULT GetNextInterchangeWarning(std::string* result) override;
  HRESULT ResetInterchangeCheck() override;
  HRESULT GetNextCoercionRecord(std::string* result) override;

  // IIviDriverUtility
  HRESULT Reset() override;
  HRESULT ResetWithDefaults() override;
  HRESULT Disable() override;
  HRESULT SelfTest(int16_t* testResult, std::string* testMessage) override;
  HRESULT ErrorQuery(int32_t* errorCode, std::string* errorMessage) override;
  HRESULT LockObject() override;
  HRESULT UnlockObject() override;

  // IVandrel7300NodeChecker
  HRESULT EnterNodeCheckMode() override;
  HRESULT GenerateLog(std::string* path) override;
  HRESULT LeaveNodeCheckMode() override;

 private:
  // Initialize's steps after the checks; throws CViException.
  void Connect(const std::string& resourceName, bool idQuery, const std::string& optionString);
  // Clears every cache of the outputs and the selection; no checks.
  void InvalidateAll();
  // Puts Simulate. On an initialised driver, turning it on moves the driver
  // onto caches and a selection record of its own (the shared ones are kept
  // aside, untouched), turning it off back onto the shared ones, forgetting
  // what simulation cached and found. Whole or not at all: the simulation's
  // caches are made before anything changes. Under the I/O lock.
  void SwitchSimulation(bool on);
  // Drops what a simulation switched on at run time keeps aside.
  void DropRealCaches() noexcept;
  // Leaves the driver as before Initialize: uninitialised, the session
  // closed, the outputs collection empty, the caches detached. What Close, a
  // failed Initialize and the driver's end do.
  void Disconnect() noexcept;
  // The instrument's identity, or the text of a simulating driver.
  HRESULT InstrumentText(const std::string& value, std::string* result, std::string_view method);

  std::shared_ptr<CDriverCore> core_;
  com::ComPtr<CVandrel7300Outputs> outputs_;
  com::ComPtr<CVandrel7300Trigger> trigger_;
  std::string instrumentModel_;
  std::string firmwareRevision_;
  // While Simulate is switched on at run time: the shared caches and
  // selection record, kept open and untouched, in use again when it goes off.
  CDriverCore::CacheHome realHome_;
  std::vector<CVandrel7300Output::Caches> realCaches_;
  std::mutex rawSessionMutex_;
  com::ComPtr<CRawSession> rawSession_;  // what VisaSession hands out; guarded by rawSessionMutex_
};

}  // namespace vandrel7300
