/*
 * Puts the Rmc7300 control and the ZelBase catalogue, both COM objects, behind the node checker's
 * Control and Catalogue interfaces. Each wrapper owns its COM pointer and passes most calls
 * through Check, which turns a failing result into a thrown error; Disconnect and HVisa are the
 * exceptions. The factories create the objects by ProgID. ZelBase is initialized before its
 * wrapper is returned.
 */
#include "com_services.h"

#include <cstdio>
#include <cstring>

#include "app_error.h"
#include "app_services/com_calls.h"
#include "com/activation.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/variant.h"
#include "rmc7300/rmc7300_tlb.h"
#include "zelbase/zelbase_tlb.h"

namespace nodechecker {
namespace {

using apps::Check;
using apps::Create;
using apps::Query;

class Rmc7300Control : public Control {
 public:
  explicit Rmc7300Control(com::ComPtr<rmc7300::IRmc7300> control) : control_(std::move(control)) {}

  void PutSpecial(int16_t value) override { Check(control_->put_Special(value)); }
  void Connect(const std::string& devName) override { Check(control_->Connect(devName)); }
  void Initialize() override { Check(control_->Initialize()); }
  // The result of Disconnect is ignored.
  void Disconnect() override { control_->Disconnect(); }
  // A failed property read gives -1 rather than an exception.
  int32_t HVisa() override {
    int32_t handle = -1;
    if (FAILED(control_->get_hVisa(&handle))) return -1;
    return handle;
  }
  void SetString(const std::string& text) override { Check(control_->SetString(text)); }
  std::string GetString() override {
    std::string reply;
    Check(control_->GetString(&reply));
    return reply;
  }
  // Gets the node's module object from Modules, then reads its EepData property by name with the
  // index as argument and converts the value to a 32-bit integer. Throws ObjectNotSet when the
  // node yields no module.
  int32_t EepData(int16_t node, int16_t index) override {
    com::ComPtr<IDispatch> module;
    Check(control_->get_Modules(com::Variant(node), module.Put()));
    if (!module) throw ObjectNotSet();
    com::Variant value;
    Check(com::GetProperty(module.Get(), "EepData", &value, {com::Variant(index)}));
    Check(value.ChangeType(VT_I4));
    return value.GetI4();
  }

 private:
  com::ComPtr<rmc7300::IRmc7300> control_;
};

class ZelBaseCatalogue : public Catalogue {
 public:
  explicit ZelBaseCatalogue(com::ComPtr<zelbase::IZelBase> zelBase) : zelBase_(std::move(zelBase)) {}

  // Returns empty when ZelBase finds no type for the id. Track names are collected from 1 to
  // Count, with an empty name where an item is missing, so each name keeps its track's position.
  std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) override {
    com::ComPtr<IDispatch> found;
    Check(zelBase_->GetModuleTypeFromId(id, found.Put()));
    if (!found) return std::nullopt;
    auto type = Query<zelbase::IModuleType>(found.Get());
    ModuleTypeRecord record;
    Check(type->get_Name(&record.name));
    Check(type->get_NumChannel(&record.numChannel));
    com::ComPtr<IDispatch> tracksDispatch;
    Check(type->get_Tracks(tracksDispatch.Put()));
    if (tracksDispatch) {
      auto tracks = Query<zelbase::ITracks>(tracksDispatch.Get());
      int32_t count = 0;
      Check(tracks->get_Count(&count));
      for (int32_t i = 1; i <= count; ++i) {
        com::ComPtr<IDispatch> item;
        Check(tracks->get_Item(i, item.Put()));
        std::string name;
        if (item) Check(Query<zelbase::ITrack>(item.Get())->get_Name(&name));
        record.trackNames.push_back(std::move(name));
      }
    }
    return record;
  }

  // Returns empty when ZelBase finds no track for the id.
  std::optional<std::string> TrackNameFromId(int16_t id) override {
    com::ComPtr<IDispatch> found;
    Check(zelBase_->GetTrackFromId(id, found.Put()));
    if (!found) return std::nullopt;
    std::string name;
    Check(Query<zelbase::ITrack>(found.Get())->get_Name(&name));
    return name;
  }

 private:
  com::ComPtr<zelbase::IZelBase> zelBase_;
};

}  // namespace

std::unique_ptr<Control> CreateRmc7300Control() {
  return std::make_unique<Rmc7300Control>(Create<rmc7300::IRmc7300>(rmc7300::kProgIdRmc7300));
}

// Initialize must succeed before the catalogue is handed out; a failure throws.
std::unique_ptr<Catalogue> CreateZelBaseCatalogue() {
  auto zelBase = Create<zelbase::IZelBase>(zelbase::kProgIdZelBase);
  Check(zelBase->Initialize());
  return std::make_unique<ZelBaseCatalogue>(std::move(zelBase));
}

}  // namespace nodechecker
