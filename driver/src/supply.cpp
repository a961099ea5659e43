/*
 * Implements one channel of a board and the four-channel collection that holds it. Each member
 * that talks to the controller runs inside GpibTransaction and calls Select first. Select needs a
 * model from SetModel and a live control from Attach, selects this node and channel through the
 * control's shared state and, on type-1 boards, sends remote-on until a flag records it. Set-point
 * puts check the range before any traffic and update their cache only when the command went out;
 * gets return the controller's value on models that read set-points back, else that cache. The
 * collection gives each supply a back pointer, which its destructor clears.
 */
#include "supply.h"

#include <cmath>

#include "member_frame.h"
#include "messages.h"
#include "object_util.h"
#include "protocol/controller_commands.h"

namespace rmc7300 {

namespace p = protocol;

namespace {

// Module type ids with rules of their own.
constexpr int16_t kAnalogueType1 = 1;
// Type-2 boards answer NotUsable for the monitor readings and the status, fault and fault-unmask
// registers, before any traffic.
constexpr int16_t kAnalogueType2 = 2;
constexpr int16_t kSpecialOrder = 999;  // no range check: its ratings come from the board

// Protection set-points may reach 10 % above the rating.
constexpr double kProtectionMargin = 1.1;

}  // namespace

// Clearing remoteSent_ makes the next Select on a type-1 board send remote-on again over the new
// session; model data and set-point caches are left as they were.
void CSupply::Attach(const CGpibSession& master, const ControlLink& control, int node) {
  session_.CopyFrom(master);
  control_ = control;
  remoteSent_ = false;
  node_ = node;
}

// With remoteSent_ false again, the next Select on a type-1 board resends remote-on and sets
// remote_ back to true.
void CSupply::ResetCaches() {
  voltage_ = current_ = ovp_ = ocp_ = 0;
  output_ = false;
  remote_ = false;
  remoteSent_ = false;
}

void CSupply::SetModel(int16_t moduleTypeId, const SupplyModel& model) {
  moduleTypeId_ = moduleTypeId;
  modelName_ = model.name;
  modelId_ = model.id;
  modelInfo_ = model.modelInfo;
  maxVoltage_ = model.maxVoltage;
  maxCurrent_ = model.maxCurrent;
}

// A default SupplyModel has id 0 and module type 0, so Select then fails with kNoSupply and none
// of the type checks match.
void CSupply::ClearModel() { SetModel(0, SupplyModel{}); }

// ---------------------------------------------------------------- frame

void CSupply::Select() {
  // The model check comes first: a channel without a model fails with kNoSupply even when the
  // control is also gone.
  if (modelId_ == 0) throw CGpibException(session_, msg::kNoSupply);
  // The shared state lives as long as the control; a supply kept beyond it
  // has nobody to talk through.
  const std::shared_ptr<ControlState> state = control_.lock();
  if (!state) throw CGpibException(session_, msg::kNotInitialized);
  // The selection is shared by all channels of the control, so every member selects again rather
  // than relying on an earlier call.
  state->SelectSupply(session_, node_, channel_);
  // remoteSent_ stays true until Attach or ResetCaches, so later members on the same connection
  // send no further remote-on.
  if (IsModuleType(kAnalogueType1) && !remoteSent_) {
    session_.Write(p::Remote(true));
    remote_ = true;
    remoteSent_ = true;
  }
}

// Example: maxVoltage 20 admits 0 to 20 and refuses 20.5; put_Ovp's limit 22 admits 21.9. A
// special-order board admits any finite value whatever the limit.
bool CSupply::Admits(double value, double limit) const {
  if (!std::isfinite(value)) return false;
  if (IsModuleType(kSpecialOrder)) return true;
  return limit >= 0 ? (value >= 0 && value <= limit) : (value >= limit && value <= 0);
}

// Returns the kNotUsable failure with the session's error info, without selecting or sending
// anything.
HRESULT CSupply::NotUsable() const { return GpibFailure(session_, msg::kNotUsable); }

HRESULT CSupply::Send(std::string_view command) {
  return GpibTransaction([&] {
    Select();
    session_.Write(command);
  });
}

HRESULT CSupply::QueryShort(std::string_view word, int16_t* result) {
  // A null pointer is refused before the transaction, so nothing is selected or sent.
  if (result == nullptr) return E_POINTER;
  return GpibTransaction([&] {
    Select();
    *result = static_cast<int16_t>(session_.QueryInt(word));
  });
}

HRESULT CSupply::QueryReal(std::string_view word, double* result) {
  if (result == nullptr) return E_POINTER;
  return GpibTransaction([&] {
    Select();
    *result = session_.QueryDouble(word);
  });
}

HRESULT CSupply::PutSetpoint(double value, double limit, bool allowed, std::string_view word, double& cache) {
  // An out-of-range value returns E_INVALIDARG with no traffic and no error text; an unsupported
  // feature fails later, with kNotUsable.
  if (!Admits(value, limit)) return E_INVALIDARG;
  const HRESULT hr = GpibTransaction([&] {
    if (!allowed) throw CGpibException(session_, msg::kNotUsable);
    Select();
    session_.SendDouble(word, value);
  });
  // A failed transaction leaves the previous cached value, so a get on a model without read-back
  // still reports the last value that reached the controller.
  if (SUCCEEDED(hr)) cache = value;
  return hr;
}

HRESULT CSupply::GetSetpoint(std::string_view word, double cache, double* result) {
  // The null check also covers the cache path, which otherwise needs no connection.
  if (result == nullptr) return E_POINTER;
  if (!Has(model_info::kReadBackSetpoints)) {
    *result = cache;
    return S_OK;
  }
  // Selects first, so the reply is this channel's and not whatever channel
  // the controller had selected last.
  return QueryReal(word, result);
}

// ---------------------------------------------------------------- model data

HRESULT CSupply::get_ModelName(std::string* result) {
  // The model getters return what SetModel stored and send nothing, so they work before Connect.
  if (result == nullptr) return E_POINTER;
  *result = modelName_;
  return S_OK;
}

HRESULT CSupply::get_ModelId(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = modelId_;
  return S_OK;
}

HRESULT CSupply::get_MaxVoltage(double* result) {
  if (result == nullptr) return E_POINTER;
  *result = maxVoltage_;
  return S_OK;
}

HRESULT CSupply::get_MaxCurrent(double* result) {
  if (result == nullptr) return E_POINTER;
  *result = maxCurrent_;
  return S_OK;
}

// ---------------------------------------------------------------- set-points

HRESULT CSupply::get_Voltage(double* result) { return GetSetpoint(p::kVoltageSet, voltage_, result); }

HRESULT CSupply::put_Voltage(double value) {
  // Without a model maxVoltage_ is 0, so only 0 passes the range check, and Select then fails with
  // kNoSupply.
  return PutSetpoint(value, maxVoltage_, true, p::kVoltageSet, voltage_);
}

HRESULT CSupply::get_Current(double* result) { return GetSetpoint(p::kCurrentSet, current_, result); }

HRESULT CSupply::put_Current(double value) {
  return PutSetpoint(value, maxCurrent_, true, p::kCurrentSet, current_);
}

HRESULT CSupply::get_Ovp(double* result) {
  // Type-1 boards have OVP whatever the model's bits say; other boards need kOvpSupported.
  if (!IsModuleType(kAnalogueType1) && !Has(model_info::kOvpSupported)) return NotUsable();
  return GetSetpoint(p::kOvpSet, ovp_, result);
}

HRESULT CSupply::put_Ovp(double value) {
  const bool allowed = IsModuleType(kAnalogueType1) || Has(model_info::kOvpSupported);
  // The OVP limit is 1.1 times the rating: a 20 V channel admits up to 22 V.
  return PutSetpoint(value, kProtectionMargin * maxVoltage_, allowed, p::kOvpSet, ovp_);
}

HRESULT CSupply::get_Ocp(double* result) {
  if (!Has(model_info::kOcpSupported)) return NotUsable();
  return GetSetpoint(p::kOcpSet, ocp_, result);
}

HRESULT CSupply::put_Ocp(double value) {
  return PutSetpoint(value, kProtectionMargin * maxCurrent_, Has(model_info::kOcpSupported), p::kOcpSet, ocp_);
}

// Undervoltage protection and the mode are not features of the controller:
// they succeed, do nothing and read as 0.
HRESULT CSupply::get_Uvp(double* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  return S_OK;
}

HRESULT CSupply::put_Uvp(double) { return S_OK; }

HRESULT CSupply::get_Mode(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  return S_OK;
}

HRESULT CSupply::put_Mode(int16_t) { return S_OK; }

// ---------------------------------------------------------------- output and remote

HRESULT CSupply::get_Output(VARIANT_BOOL* result) {
  if (result == nullptr) return E_POINTER;
  *result = ToVariantBool(output_);
  return S_OK;
}

HRESULT CSupply::put_Output(VARIANT_BOOL value) {
  const bool on = value != VARIANT_FALSE;
  const HRESULT hr = Send(p::Output(on));
  // The cache changes only after the command went out, so a failed write leaves output_ as it was.
  if (FAILED(hr)) return hr;
  output_ = on;
  // Models that switch all channels of a board at once: the siblings with a
  // model follow without traffic of their own.
  if (Has(model_info::kAllChannelOutput) && parent_ != nullptr) {
    // The loop runs over channels 1 to 4, this channel included; channels without a model are
    // skipped.
    for (int channel = 1; channel <= CSupplies::kChannels; ++channel)
      if (CSupply* sibling = parent_->At(channel); sibling != nullptr && sibling->ModelId() != 0)
        sibling->SetOutputCache(on);
  }
  return hr;
}

// Load is the same property as Output, with the same traffic and cache.
HRESULT CSupply::get_Load(VARIANT_BOOL* result) { return get_Output(result); }
HRESULT CSupply::put_Load(VARIANT_BOOL value) { return put_Output(value); }

HRESULT CSupply::get_Remote(VARIANT_BOOL* result) {
  // The board type is checked before the pointer, so a non-type-1 board answers NotUsable even for
  // a null pointer.
  if (!IsModuleType(kAnalogueType1)) return NotUsable();
  if (result == nullptr) return E_POINTER;
  *result = ToVariantBool(remote_);
  return S_OK;
}

HRESULT CSupply::put_Remote(VARIANT_BOOL value) {
  if (!IsModuleType(kAnalogueType1)) return NotUsable();
  const bool on = value != VARIANT_FALSE;
  const HRESULT hr = Send(p::Remote(on));
  // remote_ follows only commands that went out, so it keeps the last state the controller
  // received.
  if (SUCCEEDED(hr)) remote_ = on;
  return hr;
}

// ---------------------------------------------------------------- monitoring and registers

HRESULT CSupply::get_MonVoltage(double* result) {
  if (IsModuleType(kAnalogueType2)) return NotUsable();
  return QueryReal(p::kVoltageMonitor, result);
}

HRESULT CSupply::get_MonCurrent(double* result) {
  if (IsModuleType(kAnalogueType2)) return NotUsable();
  return QueryReal(p::kCurrentMonitor, result);
}

HRESULT CSupply::get_Status(int16_t* result) {
  if (IsModuleType(kAnalogueType2)) return NotUsable();
  return QueryShort(p::kStatusRegister, result);
}

HRESULT CSupply::get_Funmask(int16_t* result) {
  if (IsModuleType(kAnalogueType2)) return NotUsable();
  return QueryShort(p::kFaultUnmask, result);
}

HRESULT CSupply::put_Funmask(int16_t value) {
  if (IsModuleType(kAnalogueType2)) return NotUsable();
  // FormatInt builds the command with its number from the unmask word, as the register query uses
  // the same word.
  return Send(p::FormatInt(p::kFaultUnmask, value));
}

HRESULT CSupply::get_Fau(int16_t* result) {
  if (IsModuleType(kAnalogueType2)) return NotUsable();
  return QueryShort(p::kFaultRegister, result);
}

HRESULT CSupply::put_DigitalOut(int16_t value) {
  if (!IsModuleType(kAnalogueType1)) return NotUsable();
  return Send(p::FormatInt(p::kDigitalOut, value));
}

HRESULT CSupply::get_DigitalIn(int16_t* result) {
  if (!IsModuleType(kAnalogueType1)) return NotUsable();
  return QueryShort(p::kDigitalIn, result);
}

HRESULT CSupply::PowerOff() {
  if (!IsModuleType(kAnalogueType1)) return NotUsable();
  return Send(p::kPowerOff);
}

// ---------------------------------------------------------------- Tag

HRESULT CSupply::get_Tag(com::Variant* result) {
  if (result == nullptr) return E_POINTER;
  *result = tag_;
  return S_OK;
}

HRESULT CSupply::put_Tag(const com::Variant& value) {
  // Puts always return S_OK; if the copy throws bad_alloc, the tag holds an E_OUTOFMEMORY error
  // value, not the caller's value.
  try {
    tag_ = value;
  } catch (const std::bad_alloc&) {
    tag_ = com::Variant::Error(E_OUTOFMEMORY);  // a failed copy keeps the failure as an error value
  }
  return S_OK;
}

// ---------------------------------------------------------------- Supplies

CSupplies::~CSupplies() {
  // Supplies held by clients can outlive the collection; clearing their back pointer keeps
  // put_Output from reaching a destroyed collection.
  for (int channel = 1; channel <= items_.Count(); ++channel)
    if (CSupply* supply = items_.GetAt(channel)) supply->ForgetParent();
}

HRESULT CSupplies::FinalConstruct() {
  // If a creation fails partway, E_OUTOFMEMORY is returned with the earlier supplies already
  // added.
  for (int channel = 1; channel <= kChannels; ++channel) {
    com::ComPtr<CSupply> supply = MakeConstructed<CSupply>();
    if (!supply) return E_OUTOFMEMORY;
    // The channel and back pointer are set before Add, so the collection never holds a supply
    // whose channel is unset.
    supply->SetChannel(channel, this);
    items_.Add(supply.Get());
  }
  return S_OK;
}

}  // namespace rmc7300
