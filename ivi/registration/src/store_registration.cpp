#include "ivi_registration/store_registration.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "com/activation.h"
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/variant.h"
#include "ivi/config_store.h"
#include "ivi/store_lock.h"
#include "os/ui_hooks.h"

namespace ivi::registration {

using namespace ivi::config;

const SoftwareModuleEntry kVandrel7300Module = {
    .name = "Vandrel7300",
    .description = "Vandrel7300 Power Supply Controller IVI-COM driver",
    .prefix = "Vandrel7300",
    .progId = "Vandrel7300.Vandrel7300",
    .modulePath = "",
    .modulePath32 = std::nullopt,
    .modulePath64 = std::nullopt,
    .supportedInstrumentModels = "RMC7310,RMC7330,RMC7350",
    .apiType = "IVI-COM",
};

const SoftwareModuleEntry kVd7300Module = {
    .name = "vd7300",
    .description = "Vandrel RMC7300 Power Supply Controller",
    .prefix = "vd7300",
    .progId = "",
    .modulePath = std::nullopt,
    .modulePath32 = "vd7300_32.dll",
    .modulePath64 = "vd7300_64.dll",
    .supportedInstrumentModels = "RMC7310,RMC7330,RMC7350",
    .apiType = "IVI-C",
};

namespace {

struct ApiVersion {
  std::string_view name;
  int32_t major;
  int32_t minor;
};
constexpr ApiVersion kPublishedApis[] = {{"IviDriver", 1, 0}, {"IviDCPwr", 2, 0}};

// A failure of a step whose failure ends the update.
struct StoreFailure {
  std::string problem;
};

void Check(HRESULT hr, const std::string& doing) {
  if (SUCCEEDED(hr)) return;
  std::string description = com::TakeErrorDescription();
  if (description.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    description = std::string("error ") + code;
  }
  throw StoreFailure{doing + ": " + description};
}

template <class I>
com::ComPtr<I> New(std::string_view progId) {
  com::ComPtr<I> object;
  if (FAILED(com::CreateInstance(progId, object))) object.Reset();
  return object;
}

// The steps below run with errors ignored: a failing lookup counts as "not
// found", a failing creation or addition is skipped. Each clears the error
// object that a failed call leaves behind.
template <class Collection, class Item>
com::ComPtr<Item> Find(Collection* collection, std::string_view name) {
  com::ComPtr<Item> item;
  if (collection == nullptr || FAILED(collection->get_Item(com::Variant(name), item.Put()))) {
    com::TakeErrorDescription();
    item.Reset();
  }
  return item;
}

com::ComPtr<IIviPublishedAPI> FindApi(IIviPublishedAPICollection* apis, const ApiVersion& api, std::string_view type) {
  com::ComPtr<IIviPublishedAPI> item;
  if (apis == nullptr || FAILED(apis->get_Item(com::Variant(api.name), com::Variant(api.major),
                                               com::Variant(api.minor), com::Variant(type), item.Put()))) {
    com::TakeErrorDescription();
    item.Reset();
  }
  return item;
}

com::ComPtr<IIviSoftwareModule> NewModule(const SoftwareModuleEntry& entry) {
  auto module = New<IIviSoftwareModule>(kProgIdSoftwareModule);
  if (!module) return module;
  module->put_Name(std::string(entry.name));
  module->put_Description(std::string(entry.description));
  module->put_Prefix(std::string(entry.prefix));
  module->put_ProgID(std::string(entry.progId));
  if (entry.modulePath) module->put_ModulePath(std::string(*entry.modulePath));
  if (entry.modulePath32) module->put_ModulePath32(std::string(*entry.modulePath32));
  if (entry.modulePath64) module->put_ModulePath64(std::string(*entry.modulePath64));
  module->put_SupportedInstrumentModels(std::string(entry.supportedInstrumentModels));
  return module;
}

void AddPhysicalNames(IIviSoftwareModule& module) {
  com::ComPtr<IIviPhysicalNameCollection> names;
  if (FAILED(module.get_PhysicalNames(names.Put()))) return;
  for (int node = 1; node <= kNodeCount; ++node) {
    const std::string name = "N" + std::to_string(node) + "!C";
    auto physical = Find<IIviPhysicalNameCollection, IIviPhysicalName>(names.Get(), name);
    if (!physical) {
      physical = New<IIviPhysicalName>(kProgIdPhysicalName);
      if (!physical) continue;
      physical->put_Name(name);
      physical->put_RCName("Node" + std::to_string(node) + "!Channel");
      if (FAILED(names->Add(physical.Get()))) continue;
    }
    com::ComPtr<IIviPhysicalRangeCollection> ranges;
    if (FAILED(physical->get_PhysicalRanges(ranges.Put()))) continue;
    if (Find<IIviPhysicalRangeCollection, IIviPhysicalRange>(ranges.Get(), "Range")) continue;
    auto range = New<IIviPhysicalRange>(kProgIdPhysicalRange);
    if (!range) continue;
    range->put_Name("Range");
    range->put_Min(1);
    range->put_Max(node <= kNodesWithTwoChannels ? 2 : 4);
    ranges->Add(range.Get());
  }
}

// Each API once in the store's global list (of this type) and once in the module's.
void AddPublishedApis(IIviConfigStore& store, IIviSoftwareModule& module, std::string_view type) {
  com::ComPtr<IIviPublishedAPICollection> global;
  com::ComPtr<IIviPublishedAPICollection> own;
  if (FAILED(store.get_PublishedAPIs(global.Put())) || FAILED(module.get_PublishedAPIs(own.Put()))) return;
  for (const ApiVersion& api : kPublishedApis) {
    auto entry = FindApi(global.Get(), api, type);
    if (!entry) {
      entry = New<IIviPublishedAPI>(kProgIdPublishedAPI);
      if (!entry) continue;
      entry->put_Name(std::string(api.name));
      entry->put_MajorVersion(api.major);
      entry->put_MinorVersion(api.minor);
      entry->put_Type(std::string(type));
      if (FAILED(global->Add(entry.Get()))) continue;
    }
    if (!FindApi(own.Get(), api, type)) own->Add(entry.Get());
  }
}

void RemoveModule(IIviConfigStore& store, std::string_view prefix) {
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  if (SUCCEEDED(store.get_SoftwareModules(modules.Put())) && FAILED(modules->Remove(com::Variant(prefix)))) {
    com::TakeErrorDescription();  // not registered before: nothing to remove
  }
}

void AddModule(IIviConfigStore& store, const SoftwareModuleEntry& entry) {
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  if (FAILED(store.get_SoftwareModules(modules.Put()))) return;
  auto module = Find<IIviSoftwareModuleCollection, IIviSoftwareModule>(modules.Get(), entry.name);
  if (!module) {
    module = NewModule(entry);
    if (!module || FAILED(modules->Add(module.Get()))) {
      com::TakeErrorDescription();
      return;
    }
  }
  AddPhysicalNames(*module);
  AddPublishedApis(store, *module, entry.apiType);
}

}  // namespace

HRESULT UpdateIviConfigStore(const SoftwareModuleEntry& module, bool registering, std::string* problem) {
  // The configuration server must be there: without it nothing is written.
  com::ComPtr<IIviConfigStore> store;
  if (FAILED(com::CreateInstance(CLSID_IviConfigStore, store))) {
    com::TakeErrorDescription();
    if (problem != nullptr) *problem = std::string(kConfigServerMissing);
    return E_FAIL;
  }
  try {
    std::string location;
    Check(store->get_MasterLocation(&location), "IVI configuration store");
    // Held from the read to the write, so that two drivers registering at once
    // (or ivi-config beside one) lose nothing of each other's.
    const std::optional<os::SidecarLock> lock = LockStore(location);
    if (!lock) throw StoreFailure{"locking the IVI configuration store: " + StoreLockFile(location) + ": " + std::strerror(errno)};
    Check(store->Deserialize(location), "reading the IVI configuration store");
    // The module is removed and built anew in memory and the store is written
    // once, so a failing write never leaves the store without the driver.
    RemoveModule(*store, module.prefix);
    if (registering) AddModule(*store, module);
    Check(store->Serialize(location), "writing the IVI configuration store");
  } catch (const StoreFailure& failure) {
    if (problem != nullptr) *problem = failure.problem;
    return E_FAIL;
  }
  com::TakeErrorDescription();  // what the ignored steps left behind
  return S_OK;
}

HRESULT RegisterInConfigStore(const SoftwareModuleEntry& module) {
  std::string problem;
  const HRESULT hr = UpdateIviConfigStore(module, true, &problem);
  if (FAILED(hr)) {
    os::ui::MessageBox(problem, std::string(kErrorCaption), os::ui::MbOk);
    com::SetErrorInfoText(problem, module.name);
  }
  return hr;
}

HRESULT UnregisterFromConfigStore(const SoftwareModuleEntry& module) {
  std::string problem;
  const HRESULT hr = UpdateIviConfigStore(module, false, &problem);
  if (FAILED(hr)) com::SetErrorInfoText(problem, module.name);
  return hr;
}

}  // namespace ivi::registration
