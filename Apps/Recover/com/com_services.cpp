/*
 * Binds the recovery program's Control, Module and Catalogue ports to COM servers. The control is
 * created by ProgID and given its stored service-request properties through IPersistPropertyBag.
 * After that it is invoked late bound by DISPID. The dispatch pointer that Modules returns is
 * queried for IModule and wrapped so that module calls are early bound. Every result of a COM call
 * goes through Check.
 */
#include "com_services.h"

#include "com/activation.h"
#include "com/dispatch.h"
#include "com/persist.h"
#include "com/variant.h"
#include "rmc7300/rmc7300_tlb.h"
#include "zelbase/zelbase_tlb.h"

namespace recover {
namespace {

using apps::Check;
using apps::Create;
using apps::Invoke;
using apps::Query;

// Each getter starts its out value at zero or empty before the call, and then hands the call's
// result to Check.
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
  void SetEepData(int16_t index, int32_t value) override { Check(m_->put_EepData(index, value)); }
  int32_t EepData(int16_t index) override {
    int32_t value = 0;
    Check(m_->get_EepData(index, &value));
    return value;
  }

 private:
  com::ComPtr<rmc7300::IModule> m_;
};

// The control by DISPID, as the window calls the control it hosts.
class Rmc7300Control : public Control {
 public:
  explicit Rmc7300Control(com::ComPtr<IDispatch> control) : control_(std::move(control)) {}

  void Connect(const std::string& devName) override {
    Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Connect, DISPATCH_METHOD, {com::Variant(devName)});
  }
  void Initialize() override { Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Initialize, DISPATCH_METHOD); }
  std::shared_ptr<Module> Modules(const std::string& node) override {
    const com::Variant module =
        Invoke(control_.Get(), rmc7300::dispid::Rmc7300::Modules, DISPATCH_PROPERTYGET, {com::Variant(node)});
    // The property get returns a variant holding a dispatch pointer, and Query asks that pointer
    // for IModule.
    return std::make_shared<Rmc7300Module>(Query<rmc7300::IModule>(module.GetDispatch()));
  }

 private:
  com::ComPtr<IDispatch> control_;
};

// Has no methods: holding the initialized ZelBase pointer keeps the catalogue loaded for as long
// as the model keeps this object.
class ZelBaseRoot : public Catalogue {
 public:
  explicit ZelBaseRoot(com::ComPtr<zelbase::IZelBase> zelBase) : zelBase_(std::move(zelBase)) {}

 private:
  com::ComPtr<zelbase::IZelBase> zelBase_;
};

}  // namespace

std::unique_ptr<Control> CreateRmc7300Control() {
  auto control = Create<IDispatch>(rmc7300::kProgIdRmc7300);
  // In the stored order: the interval (which switches polling on), then the switch.
  com::ComPtr<IPersistPropertyBag> persist;
  // A control without IPersistPropertyBag is returned without the stored properties.
  if (SUCCEEDED(control.As(persist))) {
    auto bag = com::MakeObject<com::MemoryPropertyBag>();
    bag->Write("SRQInterval", com::Variant(kSrqIntervalMs));
    bag->Write("SRQEnabled", com::Variant(VARIANT_TRUE));
    // The bag's two values are applied in one Load, and a failing result goes to Check.
    Check(persist->Load(bag.Get()));
  }
  return std::make_unique<Rmc7300Control>(std::move(control));
}

std::unique_ptr<Catalogue> CreateZelBaseCatalogue() {
  auto zelBase = Create<zelbase::IZelBase>(zelbase::kProgIdZelBase);
  // Initialize runs before wrapping, so a failing Initialize yields no catalogue object.
  Check(zelBase->Initialize());
  return std::make_unique<ZelBaseRoot>(std::move(zelBase));
}

}  // namespace recover
