/*
 * The driver object for the power supply controller: it owns a core shared with its outputs and
 * trigger objects, holding the session, the configuration, the options and the caches, and it
 * serves the driver, identity, operation and utility members. Initialize takes the I/O lock, runs
 * Connect, then marks the core initialised; it may then reset the controller, and it ends by
 * invalidating every cache. Disconnect undoes a connection under the same lock and is used by a
 * failed Initialize, by Close and by the destructor. SwitchSimulation trades the shared caches of
 * a real connection for simulation caches and keeps the real ones aside in realHome_ and
 * realCaches_ until simulation ends. Failures are reported through Fail or FailCurrent, with the
 * interface IID and the method name.
 */
#include "driver.h"

#include <new>

#include "instrument_mutex/gpib_mutex.h"
#include "ivibase/ivi_status.h"
#include "ivibase/report_error.h"
#include "protocol/driver_commands.h"

namespace vandrel7300 {

using ivicom::CViException;
namespace p = protocol;

namespace {

// kSoftwareModule names the configuration store entry that Connect reads; the other texts and
// numbers are what the identity members hand out.
constexpr std::string_view kSoftwareModule = "Vandrel7300";
constexpr std::string_view kDescription =
    "IVI-COM specific instrument driver for Vandrel RMC7300 Power Supply Controller";
constexpr std::string_view kRevision = "3.0.0";
constexpr std::string_view kVendor = "VANDREL";
constexpr std::string_view kManufacturer = "VANDREL";
// Replaces the texts the instrument itself reports (see InstrumentText) while Simulate is on.
constexpr std::string_view kNotWhileSimulating = "Not available while simulating";
constexpr std::string_view kIdentifier = "Vandrel7300";
constexpr std::string_view kSupportedModels = "RMC7310,RMC7330,RMC7350";
constexpr int32_t kSpecificationMajor = 1;
constexpr int32_t kSpecificationMinor = 0;
constexpr std::string_view kGroupCapabilities = "IviDCPwrBase,IviDCPwrMeasurement";

// Passed to Fail so that an error is reported against the interface its member belongs to.
const IID& kDriverIid = ivi::IIviDriver::kIid;
const IID& kOperationIid = ivi::IIviDriverOperation::kIid;
const IID& kUtilityIid = ivi::IIviDriverUtility::kIid;
const IID& kIdentityIid = ivi::IIviDriverIdentity::kIid;

// Copies value into result; a null result fails with E_IVI_NULL_POINTER under the given interface
// and method name and writes nothing.
HRESULT Text(std::string_view value, std::string* result, const IID& iid, std::string_view method) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, iid, method);
  *result = value;
  return S_OK;
}

// The boolean form of Text, converting through ToVariantBool.
HRESULT Flag(bool value, VARIANT_BOOL* result, const IID& iid, std::string_view method) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, iid, method);
  *result = ToVariantBool(value);
  return S_OK;
}

// An option the driver does not offer: it reads false, and only false may be set.
HRESULT PutUnofferedOption(VARIANT_BOOL value, std::string_view method) {
  // Any value other than VARIANT_FALSE counts as true and is refused, with "True" given as the
  // value.
  if (value == VARIANT_FALSE) return S_OK;
  return Fail(ivicom::E_IVI_VALUE_NOT_SUPPORTED, kOperationIid, method, std::string("True"));
}

using com::HandOut;

}  // namespace

// The error reporter is set up only if no component name is set yet. The owner callback gets back
// from the IUnknown to this object through IIviDCPwr and returns the result of TryAddRef. The
// outputs and trigger objects are made after SetOwner and share core_.
CVandrel7300::CVandrel7300() : core_(std::make_shared<CDriverCore>()) {
  if (ivicom::ComponentName().empty()) ivicom::InitErrorReporter(kComponentName, kErrorSource);
  core_->SetOwner(Identity(), [](IUnknown* owner) {
    return static_cast<CVandrel7300*>(static_cast<ivi::IIviDCPwr*>(owner))->TryAddRef();
  });
  outputs_ = com::MakeObject<CVandrel7300Outputs>(core_);
  trigger_ = com::MakeObject<CVandrel7300Trigger>(core_);
}

// The owner is dropped first, so the core no longer reaches this object while it is torn down.
CVandrel7300::~CVandrel7300() {
  core_->SetOwner(nullptr);
  // Outputs a client still holds keep the core, not the instrument: its
  // session closes with the driver object, once calls under way have ended.
  Disconnect();
  outputs_.Reset();
  trigger_.Reset();
}

// Asked for an outputs or trigger interface, the driver hands out its child object's, while the
// child exists; every other IID goes to the base object.
HRESULT CVandrel7300::QueryInterface(const IID& iid, void** result) {
  if ((iid == IVandrel7300Outputs::kIid || iid == ivi::IIviDCPwrOutputs::kIid) && outputs_)
    return outputs_->QueryInterface(iid, result);
  if ((iid == IVandrel7300Trigger::kIid || iid == ivi::IIviDCPwrTrigger::kIid) && trigger_)
    return trigger_->QueryInterface(iid, result);
  return Object::QueryInterface(iid, result);
}

// ---------------------------------------------------------------- IIviDriver

HRESULT CVandrel7300::get_DriverOperation(ivi::IIviDriverOperation** result) {
  // The driver implements these sub-interfaces itself, so each hands out this object.
  return HandOut<ivi::IIviDriverOperation>(this, result);
}
HRESULT CVandrel7300::get_Identity(ivi::IIviDriverIdentity** result) {
  return HandOut<ivi::IIviDriverIdentity>(this, result);
}
HRESULT CVandrel7300::get_Utility(ivi::IIviDriverUtility** result) {
  return HandOut<ivi::IIviDriverUtility>(this, result);
}

HRESULT CVandrel7300::Initialize(const std::string& resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                                 const std::string& optionString) {
  constexpr std::string_view kMethod = "Initialize";
  {
    // The session and the caches change under the I/O lock, as in Close: an
    // output kept from before a Close, whose member waits for the lock, finds
    // them whole or not yet there.
    std::lock_guard lock(core_->Config().IoLock());
    // A second Initialize without a Close in between fails and leaves the open session alone.
    if (core_->Initialized()) return Fail(ivicom::E_IVI_ALREADY_INITIALIZED, kDriverIid, kMethod);
    try {
      // Connect can throw at any step: config store, session open, identity query or cache set-up.
      Connect(resourceName, idQuery != VARIANT_FALSE, optionString);
    } catch (...) {
      // Taken before the clean-up, reported after it: the report is the last word.
      std::optional<CViException> failure;
      // CurrentFailure can throw too; then failure stays empty and E_OUTOFMEMORY is returned.
      try {
        failure = CurrentFailure();
      } catch (...) {
      }
      // Undoes whatever part of Connect had been done before the failure.
      Disconnect();
      return failure ? Fail(*failure, kDriverIid, kMethod) : E_OUTOFMEMORY;
    }
    // Set while the lock is still held, so a member waiting for it finds the session and caches
    // whole.
    core_->SetInitialized(true);
  }
  // The reset is sent only to a connected controller; a simulating driver skips it even when
  // asked.
  if (!core_->Options().Simulate && reset != VARIANT_FALSE) {
    const HRESULT hr = Reset();
    if (FAILED(hr)) return hr;  // reported by Reset; the driver stays initialised
  }
  // Its result is Initialize's result.
  return InvalidateAllAttributes();
}

// Under the I/O lock, which a member holds while it uses the session or the
// caches and under which it checks Initialized() again: a member under way
// ends first, one that gets the lock after this fails with
// E_IVI_NOT_INITIALIZED. No instrument mutex: closing the session sends
// nothing, so the end of a driver never waits for another client's exchange.
void CVandrel7300::Disconnect() noexcept {
  // Nothing may escape a noexcept function, so every failure of the clean-up is swallowed.
  // Initialized goes false first; then the session closes, the outputs and caches are let go, and
  // any real caches kept aside by SwitchSimulation are dropped.
  try {
    std::lock_guard lock(core_->Config().IoLock());
    core_->SetInitialized(false);
    core_->Session().Close();
    if (outputs_) outputs_->Clear();
    core_->DetachCaches();
    DropRealCaches();
  } catch (...) {
  }
}

void CVandrel7300::Connect(const std::string& resourceName, bool idQuery, const std::string& optionString) {
  // With no catalogue ready, no connection is tried at all.
  if (!core_->CatalogueReady()) throw CViException(ivicom::E_IVI_CANNOT_RECOVER);
  ivicom::CDriverConfig& config = core_->Config();
  // An empty option string is passed as no options, leaving the configuration store and resource
  // name to decide.
  config.ReadConfigStore(kSoftwareModule,
                         optionString.empty() ? std::nullopt : std::optional<std::string_view>(optionString),
                         resourceName);
  // Held off, matching get_RecordCoercions, which always reads false.
  config.CurrentOptions().RecordCoercions = false;
  const bool simulate = config.CurrentOptions().Simulate;
  // Cleared so that a previous session's identity never shows for this one.
  instrumentModel_.clear();
  firmwareRevision_.clear();
  if (!simulate) {
    ivicom::CVisaSession& session = core_->Session();
    session.Open(config.IoResourceDescriptor(), 0, ivicom::CVisaSession::kOpenTimeoutMs, {});
    // The instrument mutex is held for the rest of this block: interface set-up and the first
    // exchange.
    CGpibLock instrument(GpibMutex());
    session.SetUpInterface();
    if (idQuery) {
      // An identity answer that cannot be parsed fails the connection with E_IVI_ID_QUERY_FAILED.
      const auto identity = p::ScanIdentity(session.QueryIdentity(p::kIdQuery));
      if (!identity) throw CViException(ivicom::E_IVI_ID_QUERY_FAILED);
      instrumentModel_ = identity->model;
      firmwareRevision_ = identity->firmwareRevision;
    } else {
      // Without an identity query, the first exchange turns response headers off.
      session.Write(p::kHeaderOff);
    }
  }
  outputs_->Clear();
  // The channel list is built from DriverSetup; the caches are attached before the outputs are
  // given the core.
  outputs_->BuildChannelList(simulate, config.CurrentOptions().DriverSetup);
  core_->AttachCaches(simulate);
  outputs_->Init(core_);
}

HRESULT CVandrel7300::get_Initialized(VARIANT_BOOL* result) {
  return Flag(core_->Initialized(), result, kDriverIid, "get_Initialized");
}

// Returns S_OK even for a driver never initialised.
HRESULT CVandrel7300::Close() {
  // Whatever Simulate says now: a session opened by Initialize is closed.
  Disconnect();
  return S_OK;
}

// ---------------------------------------------------------------- root objects

HRESULT CVandrel7300::get_Outputs(ivi::IIviDCPwrOutputs** result) {
  return HandOut<ivi::IIviDCPwrOutputs>(outputs_.Get(), result);
}
HRESULT CVandrel7300::get_Trigger(ivi::IIviDCPwrTrigger** result) {
  return HandOut<ivi::IIviDCPwrTrigger>(trigger_.Get(), result);
}
HRESULT CVandrel7300::get_Outputs(IVandrel7300Outputs** result) {
  return HandOut<IVandrel7300Outputs>(outputs_.Get(), result);
}
HRESULT CVandrel7300::get_Trigger(IVandrel7300Trigger** result) {
  return HandOut<IVandrel7300Trigger>(trigger_.Get(), result);
}

// A null result fails; otherwise it is cleared first, so every early return leaves it null.
HRESULT CVandrel7300::get_VisaSession(IUnknown** result) {
  constexpr std::string_view kMethod = "get_VisaSession";
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, IVandrel7300::kIid, kMethod);
  *result = nullptr;
  try {
    visacom::IMessage* message = core_->Session().Message();
    // A session with no message interface hands out nothing, with S_OK.
    if (message == nullptr) return S_OK;
    std::lock_guard lock(rawSessionMutex_);
    // The wrapper is kept under its own mutex and rebuilt only when the session's message
    // interface has changed; each caller gets a new reference.
    if (!rawSession_ || !rawSession_->Wraps(message))
      rawSession_ = com::MakeObject<CRawSession>(core_, com::ComPtr<visacom::IMessage>(message));
    // A wrapper that could not be made is reported as an allocation failure.
    if (!rawSession_) throw std::bad_alloc();
    *result = rawSession_->Identity();
    (*result)->AddRef();
    return S_OK;
  } catch (...) {
    return FailCurrent(IVandrel7300::kIid, kMethod);
  }
}

// ---------------------------------------------------------------- identity

HRESULT CVandrel7300::get_Description(std::string* result) {
  return Text(kDescription, result, kIdentityIid, "get_Description");
}
HRESULT CVandrel7300::get_Revision(std::string* result) { return Text(kRevision, result, kIdentityIid, "get_Revision"); }
HRESULT CVandrel7300::get_Vendor(std::string* result) { return Text(kVendor, result, kIdentityIid, "get_Vendor"); }

// While simulating, every instrument text reads kNotWhileSimulating whatever the instrument said.
HRESULT CVandrel7300::InstrumentText(const std::string& value, std::string* result, std::string_view method) {
  const bool simulate = core_->Options().Simulate;
  return Text(simulate ? std::string(kNotWhileSimulating) : value, result, kIdentityIid, method);
}
HRESULT CVandrel7300::get_InstrumentManufacturer(std::string* result) {
  return InstrumentText(std::string(kManufacturer), result, "get_InstrumentManufacturer");
}
HRESULT CVandrel7300::get_InstrumentModel(std::string* result) {
  return InstrumentText(instrumentModel_, result, "get_InstrumentModel");
}
HRESULT CVandrel7300::get_InstrumentFirmwareRevision(std::string* result) {
  return InstrumentText(firmwareRevision_, result, "get_InstrumentFirmwareRevision");
}
HRESULT CVandrel7300::get_Identifier(std::string* result) {
  return Text(kIdentifier, result, kIdentityIid, "get_Identifier");
}
HRESULT CVandrel7300::get_SupportedInstrumentModels(std::string* result) {
  return Text(kSupportedModels, result, kIdentityIid, "get_SupportedInstrumentModels");
}
HRESULT CVandrel7300::get_SpecificationMajorVersion(int32_t* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kIdentityIid, "get_SpecificationMajorVersion");
  *result = kSpecificationMajor;
  return S_OK;
}
HRESULT CVandrel7300::get_SpecificationMinorVersion(int32_t* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kIdentityIid, "get_SpecificationMinorVersion");
  *result = kSpecificationMinor;
  return S_OK;
}
HRESULT CVandrel7300::get_GroupCapabilities(std::string* result) {
  return Text(kGroupCapabilities, result, kIdentityIid, "get_GroupCapabilities");
}

// ---------------------------------------------------------------- operation

HRESULT CVandrel7300::get_LogicalName(std::string* result) {
  // The logical name and resource come from a configuration read by Initialize, so both need it.
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kOperationIid, "get_LogicalName");
  return Text(core_->Config().LogicalName(), result, kOperationIid, "get_LogicalName");
}
HRESULT CVandrel7300::get_IoResourceDescriptor(std::string* result) {
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kOperationIid, "get_IoResourceDescriptor");
  return Text(core_->Config().IoResourceDescriptor(), result, kOperationIid, "get_IoResourceDescriptor");
}

HRESULT CVandrel7300::get_Cache(VARIANT_BOOL* result) {
  return Flag(core_->Options().Cache, result, kOperationIid, "get_Cache");
}
HRESULT CVandrel7300::put_Cache(VARIANT_BOOL value) {
  // The option is stored before the invalidation, so it stays off even when
  // InvalidateAllAttributes fails, as it does on a driver not initialised.
  core_->Options().Cache = value != VARIANT_FALSE;
  // Values cached while caching was on may be stale by the time it is on again.
  return value != VARIANT_FALSE ? S_OK : InvalidateAllAttributes();
}

HRESULT CVandrel7300::get_InterchangeCheck(VARIANT_BOOL* result) {
  return Flag(false, result, kOperationIid, "get_InterchangeCheck");
}
HRESULT CVandrel7300::put_InterchangeCheck(VARIANT_BOOL value) {
  return PutUnofferedOption(value, "put_InterchangeCheck");
}

HRESULT CVandrel7300::get_QueryInstrumentStatus(VARIANT_BOOL* result) {
  return Flag(core_->Options().QueryInstrStatus, result, kOperationIid, "get_QueryInstrumentStatus");
}
HRESULT CVandrel7300::put_QueryInstrumentStatus(VARIANT_BOOL value) {
  core_->Options().QueryInstrStatus = value != VARIANT_FALSE;
  return S_OK;
}

HRESULT CVandrel7300::get_RangeCheck(VARIANT_BOOL* result) {
  return Flag(core_->Options().RangeCheck, result, kOperationIid, "get_RangeCheck");
}
HRESULT CVandrel7300::put_RangeCheck(VARIANT_BOOL value) {
  core_->Options().RangeCheck = value != VARIANT_FALSE;
  return S_OK;
}

HRESULT CVandrel7300::get_RecordCoercions(VARIANT_BOOL* result) {
  return Flag(false, result, kOperationIid, "get_RecordCoercions");
}
HRESULT CVandrel7300::put_RecordCoercions(VARIANT_BOOL value) {
  return PutUnofferedOption(value, "put_RecordCoercions");
}

HRESULT CVandrel7300::get_Simulate(VARIANT_BOOL* result) {
  return Flag(core_->Options().Simulate, result, kOperationIid, "get_Simulate");
}
HRESULT CVandrel7300::put_Simulate(VARIANT_BOOL value) {
  // A driver initialised without a connection has nothing to talk to.
  if (value == VARIANT_FALSE && core_->Config().InitialOptions().Simulate)
    return Fail(ivicom::E_IVI_CANNOT_CHANGE_SIMULATION_STATE, kOperationIid, "put_Simulate");
  // Under the I/O lock, so no member sees the caches half swapped.
  try {
    std::lock_guard lock(core_->Config().IoLock());
    SwitchSimulation(value != VARIANT_FALSE);
    return S_OK;
  } catch (...) {
    return FailCurrent(kOperationIid, "put_Simulate");
  }
}

// With no change it does nothing. On a driver not initialised only the option changes.
// Options.Simulate is set last, so a failed switch leaves it as it was.
void CVandrel7300::SwitchSimulation(bool on) {
  ivicom::DriverOptions& options = core_->Options();
  if (options.Simulate == on) return;
  if (core_->Initialized() && on) {
    // A separate cache home is prepared and the outputs' caches are built for it; the swaps trade
    // them for the ones in use, which then lie in home and caches and are kept aside.
    CDriverCore::CacheHome home = core_->PrepareCaches(true);
    auto caches = outputs_->BuildCaches(home.resource);
    core_->SwapCaches(home);
    outputs_->SwapCaches(caches);
    realHome_ = std::move(home);
    realCaches_ = std::move(caches);
  } else if (core_->Initialized()) {
    // Only a driver that was connected simulates with shared caches aside.
    if (realHome_.resource.empty()) throw CViException(ivicom::E_IVI_CANNOT_CHANGE_SIMULATION_STATE);
    // The real caches go back into use; what comes out of the swap is the simulation's.
    core_->SwapCaches(realHome_);
    outputs_->SwapCaches(realCaches_);
    DropRealCaches();  // now the simulation's, gone with what they held
    outputs_->ForgetSimulatedChannels();
  }
  options.Simulate = on;
}

// Leaves no real caches aside; it cannot throw, so Disconnect may call it.
void CVandrel7300::DropRealCaches() noexcept {
  realHome_ = {};
  realCaches_.clear();
}

HRESULT CVandrel7300::get_DriverSetup(std::string* result) {
  return Text(core_->Options().DriverSetup, result, kOperationIid, "get_DriverSetup");
}

// Clears the outputs' cached values and the core's cached selection.
void CVandrel7300::InvalidateAll() {
  // The caches in use do not change meanwhile (SwitchSimulation).
  std::lock_guard lock(core_->Config().IoLock());
  outputs_->InvalidateAll();
  core_->InvalidateSelection();
}

HRESULT CVandrel7300::InvalidateAllAttributes() {
  constexpr std::string_view kMethod = "InvalidateAllAttributes";
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kOperationIid, kMethod);
  try {
    InvalidateAll();
    return S_OK;
  } catch (...) {
    return FailCurrent(kOperationIid, kMethod);
  }
}

HRESULT CVandrel7300::ClearInterchangeWarnings() {
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kOperationIid, "ClearInterchangeWarnings");
}
HRESULT CVandrel7300::GetNextInterchangeWarning(std::string*) {
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kOperationIid, "GetNextInterchangeWarning");
}
HRESULT CVandrel7300::ResetInterchangeCheck() {
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kOperationIid, "ResetInterchangeCheck");
}
HRESULT CVandrel7300::GetNextCoercionRecord(std::string*) {
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kOperationIid, "GetNextCoercionRecord");
}

// ---------------------------------------------------------------- utility

HRESULT CVandrel7300::Reset() {
  constexpr std::string_view kMethod = "Reset";
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, kMethod);
  try {
    // Initialized is checked again inside the I/O scope, since a Close may have ended the session
    // after the check above.
    CDriverCore::IoScope scope(*core_);
    core_->RequireInitialized();
    // Invalidated before the write as well as after it, so a failing write leaves no cached value
    // behind.
    InvalidateAll();
    if (!core_->Options().Simulate) {
      core_->Session().Write(p::kReset);
      InvalidateAll();  // the reset cleared the controller's set-points and selection
    }
    return S_OK;
  } catch (...) {
    return FailCurrent(kUtilityIid, kMethod);
  }
}

HRESULT CVandrel7300::ResetWithDefaults() {
  constexpr std::string_view kMethod = "ResetWithDefaults";
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, kMethod);
  try {
    CDriverCore::IoScope scope(*core_);
    core_->RequireInitialized();
    if (!core_->Options().Simulate) {
      // Reset takes its own I/O scope and reports its own failure.
      const HRESULT hr = Reset();
      if (FAILED(hr)) return hr;  // the controller was not reset: not a success
    }
    // Simulation is switched before the options are overwritten, so SwitchSimulation still sees
    // the current Simulate and swaps the caches; then every current option returns to its initial
    // value.
    const ivicom::DriverOptions initial = core_->Config().InitialOptions();
    SwitchSimulation(initial.Simulate);  // the caches follow Simulate
    core_->Config().CurrentOptions() = initial;
    return S_OK;
  } catch (...) {
    return FailCurrent(kUtilityIid, kMethod);
  }
}

// Nothing to disable; only the initialisation check is made.
HRESULT CVandrel7300::Disable() {
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, "Disable");
  return S_OK;
}

HRESULT CVandrel7300::SelfTest(int16_t* testResult, std::string* testMessage) {
  constexpr std::string_view kMethod = "SelfTest";
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, kMethod);
  // Both outputs are set, then the warning code says no self test is offered.
  if (testResult == nullptr || testMessage == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kUtilityIid, kMethod);
  *testResult = 0;
  testMessage->clear();
  return ivicom::S_IVI_NSUP_SELF_TEST;
}

HRESULT CVandrel7300::ErrorQuery(int32_t* errorCode, std::string* errorMessage) {
  constexpr std::string_view kMethod = "ErrorQuery";
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, kMethod);
  if (errorCode == nullptr || errorMessage == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kUtilityIid, kMethod);
  try {
    CDriverCore::IoScope scope(*core_);
    core_->RequireInitialized();
    // Status is read only when no instrument error is queued yet.
    if (!core_->HasInstrumentError()) {
      try {
        core_->CheckInstrumentStatus();
      } catch (const CViException& e) {
        // Flags found are queued: the record below is the answer. Anything
        // else means the flags could not be read at all.
        if (e.Code() != ivicom::E_IVI_INSTRUMENT_STATUS) throw;
      }
    }
    // One queued error is taken per call; with none, the code is 0 and the message empty.
    const auto error = core_->TakeInstrumentError();
    *errorCode = error ? error->code : 0;
    *errorMessage = error ? error->message : std::string();
    return S_OK;
  } catch (...) {
    return FailCurrent(kUtilityIid, kMethod);
  }
}

HRESULT CVandrel7300::LockObject() {
  // The initialisation check comes first, so a driver not initialised reports that rather than the
  // missing method.
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, "LockObject");
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kUtilityIid, "LockObject");
}
HRESULT CVandrel7300::UnlockObject() {
  if (!core_->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kUtilityIid, "UnlockObject");
  return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kUtilityIid, "UnlockObject");
}

// ---------------------------------------------------------------- node checker

HRESULT CVandrel7300::EnterNodeCheckMode() { return S_OK; }
// The node check members do nothing and succeed; GenerateLog leaves its argument untouched.
HRESULT CVandrel7300::GenerateLog(std::string*) { return S_OK; }
HRESULT CVandrel7300::LeaveNodeCheckMode() { return S_OK; }

}  // namespace vandrel7300
