/*
 * Writes a driver's software module into the IVI configuration store and removes it again, using
 * the configuration server's COM objects. UpdateIviConfigStore creates the store object, locks the
 * store file at its master location and reads it. It then removes the module by its prefix and,
 * when registering, rebuilds it with AddModule, writing the file only once at the end. Each step
 * passes its HRESULT to Check, which raises a StoreFailure carrying a phrase that names the entry,
 * so any failure skips the write and becomes E_FAIL plus a problem text. The Register and
 * Unregister wrappers turn that text into a message box and the thread's error object.
 */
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

// The module path is an empty string rather than nullopt, so NewModule still writes it. The 32-
// and 64-bit paths are nullopt and are never set.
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

// The empty ProgID is still written, because only the three module paths are optional. Here only
// the 32- and 64-bit paths are set.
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

// One API version that every module publishes. Its type comes from the module's apiType, so the
// store holds one global entry per API, version and type, e.g. "IviDriver" 1.0 for "IVI-COM" and
// another for "IVI-C".
struct ApiVersion {
  std::string_view name;
  int32_t major;
  int32_t minor;
};
// The order of this array is the order in which the entries are added to the global list and to
// the module's list.
constexpr ApiVersion kPublishedApis[] = {{"IviDriver", 1, 0}, {"IviDCPwr", 2, 0}};

// A failure of a step whose failure ends the update.
struct StoreFailure {
  // Starts as the failed step's phrase with the server's description appended.
  // UpdateIviConfigStore adds "IVI configuration store: " in front for errors raised while editing
  // the module.
  std::string problem;
};

void Check(HRESULT hr, const std::string& doing) {
  // A successful hr passes through. On failure the text becomes "<doing>: <description>", e.g.
  // "cannot set Description of the software module \"Vandrel7300\": " followed by the server's own
  // description.
  com::Check(hr, "error 0x", [&](const std::string& description) { return StoreFailure{doing + ": " + description}; });
}

// Every creation, put and addition must succeed, or the module would lack an
// entry: the first that fails ends the update, naming the entry. Lookups by
// name fail when there is nothing to find; that counts as "not found".
template <class I>
com::ComPtr<I> New(std::string_view progId, const std::string& what) {
  com::ComPtr<I> object;
  // The message names both the entry and the ProgID, e.g. "cannot create the range \"Range\" of
  // the physical name \"N1!C\" of ... (IviConfigServer.IviPhysicalRange)".
  Check(com::CreateInstance(progId, object), "cannot create " + what + " (" + std::string(progId) + ")");
  return object;
}

template <class I, class Arg, class Value>
void Put(I& object, HRESULT (I::*put)(Arg), const Value& value, std::string_view member, const std::string& what) {
  // Calls the given put member through the pointer. The value is converted to the put's parameter
  // type, e.g. int32_t for a range's Min and Max.
  Check((object.*put)(value), "cannot set " + std::string(member) + " of " + what);
}

template <class Collection, class Item>
com::ComPtr<Item> Find(Collection* collection, std::string_view name) {
  com::ComPtr<Item> item;
  // Any failure of the lookup yields an empty pointer, and its error description is taken and
  // dropped.
  if (FAILED(collection->get_Item(com::Variant(name), item.Put()))) {
    com::TakeErrorDescription();
    item.Reset();
  }
  return item;
}

com::ComPtr<IIviPublishedAPI> FindApi(IIviPublishedAPICollection* apis, const ApiVersion& api, std::string_view type) {
  com::ComPtr<IIviPublishedAPI> item;
  // The match needs name, major, minor and type together, so looking up "IviDriver" 1.0 as
  // "IVI-COM" does not find the "IVI-C" entry.
  if (FAILED(apis->get_Item(com::Variant(api.name), com::Variant(api.major), com::Variant(api.minor),
                            com::Variant(type), item.Put()))) {
    com::TakeErrorDescription();
    item.Reset();
  }
  return item;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Fields are put in a fixed order and the first refused put ends the update. An optional path is
// put only when it holds a value, even if that value is empty.
com::ComPtr<IIviSoftwareModule> NewModule(const SoftwareModuleEntry& entry, const std::string& what) {
  using M = IIviSoftwareModule;
  auto module = New<M>(kProgIdSoftwareModule, what);
  Put(*module, &M::put_Name, std::string(entry.name), "Name", what);
  Put(*module, &M::put_Description, std::string(entry.description), "Description", what);
  Put(*module, &M::put_Prefix, std::string(entry.prefix), "Prefix", what);
  Put(*module, &M::put_ProgID, std::string(entry.progId), "ProgID", what);
  if (entry.modulePath) Put(*module, &M::put_ModulePath, std::string(*entry.modulePath), "ModulePath", what);
  if (entry.modulePath32) Put(*module, &M::put_ModulePath32, std::string(*entry.modulePath32), "ModulePath32", what);
  if (entry.modulePath64) Put(*module, &M::put_ModulePath64, std::string(*entry.modulePath64), "ModulePath64", what);
  Put(*module, &M::put_SupportedInstrumentModels, std::string(entry.supportedInstrumentModels),
      "SupportedInstrumentModels", what);
  return module;
}

void AddPhysicalNames(IIviSoftwareModule& module, const std::string& moduleWhat) {
  com::ComPtr<IIviPhysicalNameCollection> names;
  Check(module.get_PhysicalNames(names.Put()), "cannot reach the physical names of " + moduleWhat);
  // Node n gets the name "N<n>!C" with RCName "Node<n>!Channel". An existing name is reused
  // instead of being added a second time.
  for (int node = 1; node <= kNodeCount; ++node) {
    const std::string name = "N" + std::to_string(node) + "!C";
    const std::string nameWhat = "the physical name " + Quoted(name) + " of " + moduleWhat;
    auto physical = Find<IIviPhysicalNameCollection, IIviPhysicalName>(names.Get(), name);
    if (!physical) {
      physical = New<IIviPhysicalName>(kProgIdPhysicalName, nameWhat);
      Put(*physical, &IIviPhysicalName::put_Name, name, "Name", nameWhat);
      Put(*physical, &IIviPhysicalName::put_RCName, "Node" + std::to_string(node) + "!Channel", "RCName", nameWhat);
      Check(names->Add(physical.Get()), "cannot add " + nameWhat);
    }
    com::ComPtr<IIviPhysicalRangeCollection> ranges;
    Check(physical->get_PhysicalRanges(ranges.Put()), "cannot reach the ranges of " + nameWhat);
    // An existing "Range" is kept as it is, with its own Min and Max left unchanged.
    if (Find<IIviPhysicalRangeCollection, IIviPhysicalRange>(ranges.Get(), "Range")) continue;
    const std::string rangeWhat = "the range \"Range\" of " + nameWhat;
    auto range = New<IIviPhysicalRange>(kProgIdPhysicalRange, rangeWhat);
    Put(*range, &IIviPhysicalRange::put_Name, std::string("Range"), "Name", rangeWhat);
    Put(*range, &IIviPhysicalRange::put_Min, int32_t{1}, "Min", rangeWhat);
    // Nodes 1 to 4 have two channels and the rest have four, e.g. node 4 gives Max 2 and node 5
    // gives Max 4.
    Put(*range, &IIviPhysicalRange::put_Max, int32_t{node <= kNodesWithTwoChannels ? 2 : 4}, "Max", rangeWhat);
    Check(ranges->Add(range.Get()), "cannot add " + rangeWhat);
  }
}

// Each API once in the store's global list (of this type) and once in the module's.
void AddPublishedApis(IIviConfigStore& store, IIviSoftwareModule& module, std::string_view type,
                      const std::string& moduleWhat) {
  com::ComPtr<IIviPublishedAPICollection> global;
  com::ComPtr<IIviPublishedAPICollection> own;
  Check(store.get_PublishedAPIs(global.Put()), "cannot reach the published APIs of the store");
  Check(module.get_PublishedAPIs(own.Put()), "cannot reach the published APIs of " + moduleWhat);
  for (const ApiVersion& api : kPublishedApis) {
    const std::string what = "the published API " + Quoted(api.name) + " " + std::to_string(api.major) + "." +
                             std::to_string(api.minor) + " " + Quoted(type);
    // The global entry is found or created first. The same object is then added to the module's
    // list, so both lists refer to one entry.
    auto entry = FindApi(global.Get(), api, type);
    if (!entry) {
      using P = IIviPublishedAPI;
      entry = New<P>(kProgIdPublishedAPI, what);
      Put(*entry, &P::put_Name, std::string(api.name), "Name", what);
      Put(*entry, &P::put_MajorVersion, api.major, "MajorVersion", what);
      Put(*entry, &P::put_MinorVersion, api.minor, "MinorVersion", what);
      Put(*entry, &P::put_Type, std::string(type), "Type", what);
      Check(global->Add(entry.Get()), "cannot add " + what + " to the store");
    }
    // The API is added only if the module does not already hold it, which keeps the module free of
    // duplicates.
    if (!FindApi(own.Get(), api, type)) Check(own->Add(entry.Get()), "cannot add " + what + " to " + moduleWhat);
  }
}

void RemoveModule(IIviConfigStore& store, std::string_view prefix) {
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  Check(store.get_SoftwareModules(modules.Put()), "cannot reach the software modules of the store");
  // Removes the module whose key matches the prefix. This runs before every registration as well,
  // which is why registering twice leaves one fresh module.
  const HRESULT hr = modules->Remove(com::Variant(prefix));
  if (hr == IVICONFIG_E_NOT_FOUND) {
    // A missing module is not a failure, so unregistering something that is not registered leaves
    // the store unchanged and returns S_OK.
    com::TakeErrorDescription();  // not registered before: nothing to remove
    return;
  }
  Check(hr, "cannot remove the software module " + Quoted(prefix));
}

void AddModule(IIviConfigStore& store, const SoftwareModuleEntry& entry) {
  const std::string what = "the software module " + Quoted(entry.name);
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  Check(store.get_SoftwareModules(modules.Put()), "cannot reach the software modules of the store");
  // The module is added to the collection before its physical names and APIs are filled in. Those
  // later additions go into the same object, so they end up in the store.
  auto module = Find<IIviSoftwareModuleCollection, IIviSoftwareModule>(modules.Get(), entry.name);
  if (!module) {
    module = NewModule(entry, what);
    Check(modules->Add(module.Get()), "cannot add " + what);
  }
  AddPhysicalNames(*module, what);
  AddPublishedApis(store, *module, entry.apiType, what);
}

}  // namespace

HRESULT UpdateIviConfigStore(const SoftwareModuleEntry& module, bool registering, std::string* problem) {
  // The configuration server must be there: without it nothing is written.
  com::ComPtr<IIviConfigStore> store;
  // Any failure to create the store object is reported as the fixed kConfigServerMissing text
  // instead of the server's own error, and the store file is never opened.
  if (FAILED(com::CreateInstance(CLSID_IviConfigStore, store))) {
    com::TakeErrorDescription();
    if (problem != nullptr) *problem = std::string(kConfigServerMissing);
    return E_FAIL;
  }
  try {
    std::string location;
    // The master location is read first, because both the lock file and the store file are derived
    // from it.
    Check(store->get_MasterLocation(&location), "IVI configuration store");
    // Held from the read to the write, so that two drivers registering at once
    // (or ivi-config beside one) lose nothing of each other's.
    const std::optional<os::SidecarLock> lock = LockStore(location);
    if (!lock) {
      throw StoreFailure{"locking the IVI configuration store: " + StoreLockFile(location) + ": " +
                         std::strerror(errno)};
    }
    // A file that cannot be parsed ends the update here, before anything is changed, so the file
    // stays as it was.
    Check(store->Deserialize(location), "reading the IVI configuration store");
    // The module is removed and built anew in memory and the store is written
    // once, so a failing write never leaves the store without the driver.
    try {
      RemoveModule(*store, module.prefix);
      if (registering) AddModule(*store, module);
    } catch (const StoreFailure& failure) {
      throw StoreFailure{"IVI configuration store: " + failure.problem};
    }
    // The only write of the store. Any StoreFailure raised earlier skips it.
    Check(store->Serialize(location), "writing the IVI configuration store");
  } catch (const StoreFailure& failure) {
    // The problem text is optional, but E_FAIL is returned either way.
    if (problem != nullptr) *problem = failure.problem;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RegisterInConfigStore(const SoftwareModuleEntry& module) {
  std::string problem;
  const HRESULT hr = UpdateIviConfigStore(module, true, &problem);
  if (FAILED(hr)) {
    // The message box uses the caption "Error" and shows the same problem text that becomes the
    // error description, whose source is the module's name.
    os::ui::MessageBox(problem, std::string(kErrorCaption), os::ui::MbOk);
    com::SetErrorInfoText(problem, module.name);
  }
  return hr;
}

HRESULT UnregisterFromConfigStore(const SoftwareModuleEntry& module) {
  std::string problem;
  const HRESULT hr = UpdateIviConfigStore(module, false, &problem);
  // Same result as registration, but the failure is reported only through the error object, with
  // no message box.
  if (FAILED(hr)) com::SetErrorInfoText(problem, module.name);
  return hr;
}

}  // namespace ivi::registration
