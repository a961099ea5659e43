/*
 * Adapts the Rmc7300, ZelBase and Whirl COM servers to the calibration program's Control, Module,
 * Supply, Catalogue and BusyIndicator ports. The control is reached late bound through IDispatch
 * and its DISPIDs. Modules(node) returns an early-bound IModule wrapped as Rmc7300Module, and that
 * module's SupplyOf walks the Supplies collection's Item property down to an ISupply wrapped as
 * Rmc7300Supply. Each getter starts its out value at zero or empty and passes the HRESULT of every
 * early-bound call to Check. The factory functions create the servers by ProgID; the control gets
 * a property bag loaded before it is wrapped, and the catalogue is initialized before any lookup.
 */
#include "com_services.h"

#include "app_error.h"
#include "app_services/com_calls.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "com/persist.h"
#include "com/variant.h"
#include "rmc7300/rmc7300_tlb.h"
#include "whirl/whirl_tlb.h"
#include "zelbase/zelbase_tlb.h"

namespace calib {
namespace {

using apps::Check;
using apps::Create;
using apps::Invoke;
using apps::Query;

// Supply port over rmc7300::ISupply; every member is a single property call on s_.
class Rmc7300Supply : public Supply {
 public:
  explicit Rmc7300Supply(com::ComPtr<rmc7300::ISupply> supply) : s_(std::move(supply)) {}
  std::string ModelName() override {
    std::string name;
    Check(s_->get_ModelName(&name));
    return name;
  }
  int16_t ModelId() override {
    int16_t id = 0;
    Check(s_->get_ModelId(&id));
    return id;
  }
  double MaxVoltage() override {
    double v = 0;
    Check(s_->get_MaxVoltage(&v));
    return v;
  }
  double MaxCurrent() override {
    double v = 0;
    Check(s_->get_MaxCurrent(&v));
    return v;
  }
  void SetVoltage(double value) override { Check(s_->put_Voltage(value)); }
  void SetCurrent(double value) override { Check(s_->put_Current(value)); }
  // COM booleans are VARIANT_BOOL, so true is sent as VARIANT_TRUE rather than 1; SetLoad below
  // converts the same way.
  void SetOutput(bool on) override { Check(s_->put_Output(on ? VARIANT_TRUE : VARIANT_FALSE)); }
  void SetLoad(bool on) override { Check(s_->put_Load(on ? VARIANT_TRUE : VARIANT_FALSE)); }
  void SetFunmask(int16_t mask) override { Check(s_->put_Funmask(mask)); }
  int16_t Fau() override {
    int16_t value = 0;
    Check(s_->get_Fau(&value));
    return value;
  }

 private:
  // The wrapped supply; the ComPtr holds the COM reference for the lifetime of this object.
  com::ComPtr<rmc7300::ISupply> s_;
};

// Module port over rmc7300::IModule; EEPROM words, ADC readings and DAC codes are all addressed by
// a 16-bit index the caller chooses.
class Rmc7300Module : public Module {
 public:
  explicit Rmc7300Module(com::ComPtr<rmc7300::IModule> module) : m_(std::move(module)) {}
  std::string ModuleName() override {
    std::string name;
    Check(m_->get_ModuleName(&name));
    return name;
  }
  int16_t ModuleId() override {
    int16_t id = 0;
    Check(m_->get_ModuleId(&id));
    return id;
  }
  int32_t EepData(int16_t index) override {
    int32_t value = 0;
    Check(m_->get_EepData(index, &value));
    return value;
  }
  void SetEepData(int16_t index, int32_t value) override { Check(m_->put_EepData(index, value)); }
  int32_t Adc(int16_t index) override {
    int32_t value = 0;
    Check(m_->get_Adc(index, &value));
    return value;
  }
  void SetDac(int16_t index, int32_t value) override { Check(m_->put_Dac(index, value)); }
  void DacIntroduce() override { Check(m_->DacIntroduce()); }
  // Fetches the Supplies collection with its optional argument left missing, then reads
  // Item(channel) late bound and queries the result for ISupply. The channel goes in as a double
  // variant, as the form's numeric list value.
  std::shared_ptr<Supply> SupplyOf(double channel) override {
    com::ComPtr<IDispatch> supplies;
    Check(m_->get_Supplies(com::Variant::Missing(), supplies.Put()));
    // A call that succeeds but leaves the collection null is turned into ObjectNotSet instead of
    // being dereferenced.
    if (!supplies) throw ObjectNotSet();
    com::Variant item;
    Check(com::GetProperty(supplies.Get(), "Item", &item, {com::Variant(channel)}));
    return std::make_shared<Rmc7300Supply>(Query<rmc7300::ISupply>(item.GetDispatch()));
  }

 private:
  // The wrapped module, referenced through the ComPtr.
  com::ComPtr<rmc7300::IModule> m_;
};

// The control by DISPID, as the form calls the control it hosts.
class Rmc7300Control : public Control {
 public:
  explicit Rmc7300Control(com::ComPtr<IDispatch> control) : control_(std::move(control)) {}

  // The property is coerced to VT_I4, so whatever numeric variant type the control returns reads
  // as a 32-bit handle; callers treat a value above 0 as connected.
  int32_t HVisa() override {
    com::Variant handle = Invoke(control_.Get(), rmc7300::dispid::Rmc7300::hVisa, DISPATCH_PROPERTYGET);
    Check(handle.ChangeType(VT_I4));
    return handle.GetI4();
  }
  void Connect(const std::string& devName) override {
    Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Connect, DISPATCH_METHOD, {com::Variant(devName)});
  }
  void Initialize() override { Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Initialize, DISPATCH_METHOD); }
  void Disconnect() override { Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Disconnect, DISPATCH_METHOD); }
  // The node is passed as a double variant; the returned dispatch is queried for IModule, so a
  // non-module object fails in Query rather than later.
  std::shared_ptr<Module> Modules(double node) override {
    const com::Variant module =
        Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Modules, DISPATCH_PROPERTYGET, {com::Variant(node)});
    return std::make_shared<Rmc7300Module>(Query<rmc7300::IModule>(module.GetDispatch()));
  }

 private:
  // The control's IDispatch; every call above goes through Invoke with a DISPID.
  com::ComPtr<IDispatch> control_;
};

// Catalogue port over ZelBase: maps a supply model id to its TrackRecord.
class ZelBaseCatalogue : public Catalogue {
 public:
  explicit ZelBaseCatalogue(com::ComPtr<zelbase::IZelBase> zelBase) : zelBase_(std::move(zelBase)) {}

  // A null dispatch from GetTrackFromId means the model id is unknown and gives nullopt; otherwise
  // all nine properties are read, and any failing getter leaves through Check before a record is
  // returned.
  std::optional<TrackRecord> TrackFromId(int16_t id) override {
    com::ComPtr<IDispatch> found;
    Check(zelBase_->GetTrackFromId(id, found.Put()));
    if (!found) return std::nullopt;
    auto track = Query<zelbase::ITrack>(found.Get());
    TrackRecord r;
    Check(track->get_ModelInfo(&r.modelInfo));
    Check(track->get_MaxV(&r.maxV));
    Check(track->get_MaxA(&r.maxA));
    Check(track->get_OfstV(&r.ofstV));
    Check(track->get_GainV(&r.gainV));
    Check(track->get_OfstA(&r.ofstA));
    Check(track->get_GainA(&r.gainA));
    Check(track->get_OfstOvp(&r.ofstOvp));
    Check(track->get_GainOvp(&r.gainOvp));
    return r;
  }

 private:
  com::ComPtr<zelbase::IZelBase> zelBase_;
};

}  // namespace

// Creates the control by ProgID; when it supports IPersistPropertyBag it is loaded from an
// in-memory bag holding only SRQEnabled = false, otherwise it keeps its own defaults.
std::unique_ptr<Control> CreateRmc7300Control() {
  auto control = Create<IDispatch>(rmc7300::kProgIdRmc7300);
  // The form stores the control with its service-request polling off.
  com::ComPtr<IPersistPropertyBag> persist;
  if (SUCCEEDED(control.As(persist))) {
    auto bag = com::MakeObject<com::MemoryPropertyBag>();
    bag->Write("SRQEnabled", com::Variant(VARIANT_FALSE));
    persist->Load(bag.Get());
  }
  return std::make_unique<Rmc7300Control>(std::move(control));
}

// Initialize runs before the catalogue is handed out, so TrackFromId is never called on an
// uninitialized server.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue() {
  auto zelBase = Create<zelbase::IZelBase>(zelbase::kProgIdZelBase);
  Check(zelBase->Initialize());
  return std::make_unique<ZelBaseCatalogue>(std::move(zelBase));
}

// Returns the bare IDispatch; WhirlIndicator drives it by DISPID.
com::ComPtr<IDispatch> CreateWhirlControl() { return Create<IDispatch>(whirl::kProgIdWhirlCtrl); }

// Each of Reset, Run and Stop invokes one method by DISPID and leaves the return of InvokeByDispid
// unexamined.
void WhirlIndicator::Reset() { com::InvokeByDispid(whirl_.Get(), whirl::dispid::Reset, DISPATCH_METHOD); }
void WhirlIndicator::Run() { com::InvokeByDispid(whirl_.Get(), whirl::dispid::Run, DISPATCH_METHOD); }
void WhirlIndicator::Stop() { com::InvokeByDispid(whirl_.Get(), whirl::dispid::Stop, DISPATCH_METHOD); }

}  // namespace calib
