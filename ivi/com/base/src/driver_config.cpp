/*
 * Builds a driver object's configuration from the IVI configuration store: the constructor creates
 * and loads the store, and ReadConfigStore walks the software module, logical name, driver session
 * and hardware asset for Initialize. Each store call goes through small helpers that throw a local
 * StoreMiss on a failed call or a null result. ReadConfigStore catches it and falls back to the
 * option string over the defaults, with the resource name as the descriptor. Only an option-string
 * error escapes, as a CViException. ResolveChannelName later maps client channel names through the
 * virtual and physical name lists filled here.
 */
#include "ivibase/driver_config.h"

#include <cstdint>

#include "com/activation.h"
#include "com/variant.h"
#include "ivibase/ivi_status.h"
#include "ivibase/vi_exception.h"

namespace ivicom {
namespace {

using namespace ivi::config;

// A store access that failed: the reader falls back to the resource name.
struct StoreMiss {};

// Any failing store call becomes a StoreMiss, which is caught inside this file and never reaches
// the client.
void Need(HRESULT hr) {
  if (FAILED(hr)) throw StoreMiss{};
}

// Calls a text getter of a store item.
template <class Item>
std::string GetText(Item& item, HRESULT (Item::*getter)(std::string*)) {
  std::string text;
  Need((item.*getter)(&text));
  return text;
}

template <class Item>
int32_t GetInt(Item& item, HRESULT (Item::*getter)(int32_t*)) {
  int32_t value = 0;
  Need((item.*getter)(&value));
  return value;
}

template <class Item>
bool GetFlag(Item& item, HRESULT (Item::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  Need((item.*getter)(&value));
  return value != VARIANT_FALSE;
}

template <class Collection>
int32_t CountOf(Collection& collection) {
  int32_t count = 0;
  Need(collection.get_Count(&count));
  return count;
}

template <class Item, class Collection>
com::ComPtr<Item> ItemAt(Collection& collection, const com::Variant& key) {
  com::ComPtr<Item> item;
  Need(collection.get_Item(key, item.Put()));
  // A call that succeeds but hands back no item counts as a miss too, so callers may dereference
  // the result.
  if (!item) throw StoreMiss{};
  return item;
}

// Calls `f` with each item of a store collection, in index order.
template <class Item, class Collection, class F>
void ForEachItem(Collection& collection, F&& f) {
  const int32_t count = CountOf(collection);
  // Items are fetched by a 1-based integer key here, while ReadConfigStore looks items up by a
  // text key.
  for (int32_t i = 1; i <= count; ++i) f(*ItemAt<Item>(collection, com::Variant(i)));
}

template <class Sub, class Owner>
com::ComPtr<Sub> SubObject(Owner& owner, HRESULT (Owner::*getter)(Sub**)) {
  com::ComPtr<Sub> sub;
  Need((owner.*getter)(sub.Put()));
  if (!sub) throw StoreMiss{};
  return sub;
}

}  // namespace

CDriverConfig::CDriverConfig() {
  com::ComPtr<IIviConfigStore> store;
  // Without a store, HasStore is false and ResolveChannelName passes every name through unchecked.
  if (FAILED(com::CreateInstance(kProgIdConfigStore, store)) || !store) return;
  store_ = store;
  std::string location;
  // A failed load is ignored, which leaves a store that finds no module or logical name.
  if (SUCCEEDED(store->get_MasterLocation(&location))) store->Deserialize(location);
}

CDriverConfig::~CDriverConfig() = default;

void CDriverConfig::ReadConfigStore(std::string_view softwareModuleName, std::optional<std::string_view> optionString,
                                    std::string_view resourceName) {
  // Both option sets restart from the defaults, so nothing from an earlier Initialize carries
  // over.
  initial_ = DriverOptions{};
  current_ = DriverOptions{};
  // Names of an earlier Initialize never outlive it: a resource descriptor
  // after a logical name must not keep that session's virtual names.
  virtualNames_.RemoveAll();
  try {
    if (!store_) throw StoreMiss{};
    auto modules = SubObject(*store_, &IIviConfigStore::get_SoftwareModules);
    softwareModule_ = ItemAt<IIviSoftwareModule>(*modules, com::Variant(softwareModuleName));
    // Physical names are read before the logical-name lookup, so a plain resource descriptor still
    // keeps the module's physical names.
    ReadPhysicalNames(*softwareModule_);

    auto logicalNames = SubObject(*store_, &IIviConfigStore::get_LogicalNames);
    // A resource descriptor such as "SIM0::GPIB::INSTR" is not a logical name, so it misses here
    // and takes the fallback.
    logicalNameItem_ = ItemAt<IIviLogicalName>(*logicalNames, com::Variant(resourceName));
    driverSession_ = SubObject(*logicalNameItem_, &IIviLogicalName::get_Session);
    hardwareAsset_ = SubObject(*driverSession_, &IIviDriverSession::get_HardwareAsset);
    // The session's options go into current_ before the option string is parsed, so the string
    // overrides them.
    ReadSessionOptions(*driverSession_);
  } catch (const StoreMiss&) {
    // Clearing these pointers makes the check below skip the session and use resourceName as the
    // descriptor.
    logicalNameItem_.Reset();
    driverSession_.Reset();
    hardwareAsset_.Reset();
  }

  if (const HRESULT hr = ParseOptionString(optionString, current_); FAILED(hr)) throw CViException(hr);
  // initial_ takes the merged options only after the option string parsed without error.
  initial_ = current_;

  if (driverSession_) {
    try {
      // The descriptor and name are committed only once the virtual names have also been read, so
      // a miss stores neither.
      std::string descriptor = GetText(*hardwareAsset_, &IIviHardwareAsset::get_IOResourceDescriptor);
      std::string logicalName = GetText(*logicalNameItem_, &IIviLogicalName::get_Name);
      ReadVirtualNames(*driverSession_);
      ioResourceDescriptor_ = std::move(descriptor);
      logicalName_ = std::move(logicalName);
      return;
    } catch (const StoreMiss&) {
      // A late miss drops the session's names, but the session options already applied remain in
      // current_ and initial_.
      virtualNames_.RemoveAll();
      logicalNameItem_.Reset();
      driverSession_.Reset();
      hardwareAsset_.Reset();
    }
  }
  ioResourceDescriptor_ = std::string(resourceName);
  logicalName_.clear();
}

// Every physical name of the module; a name with ranges stands for the name
// followed by each index of each range.
void CDriverConfig::ReadPhysicalNames(IIviSoftwareModule& module) {
  physicalNames_.RemoveAll();
  auto names = SubObject(module, &IIviSoftwareModule::get_PhysicalNames);
  ForEachItem<IIviPhysicalName>(*names, [&](IIviPhysicalName& name) {
    const std::string text = GetText(name, &IIviPhysicalName::get_Name);
    auto ranges = SubObject(name, &IIviPhysicalName::get_PhysicalRanges);
    // A name without ranges is added as it is; "CH" with the range 1..3 yields CH1, CH2 and CH3
    // instead.
    if (CountOf(*ranges) == 0) {
      physicalNames_.Add(std::make_unique<CPhysicalName>(text));
      return;
    }
    ForEachItem<IIviPhysicalRange>(*ranges, [&](IIviPhysicalRange& range) {
      // The bounds are widened to 64 bits so that stepping past a maximum of INT32_MAX cannot
      // overflow the loop index.
      const int64_t min = GetInt(range, &IIviPhysicalRange::get_Min);
      const int64_t max = GetInt(range, &IIviPhysicalRange::get_Max);
      // A range wider than the list can hold stops where the list is full.
      for (int64_t index = min; index <= max; ++index)
        if (!physicalNames_.Add(std::make_unique<CPhysicalName>(text + std::to_string(index)))) break;
    });
  });
}

void CDriverConfig::ReadSessionOptions(IIviDriverSession& session) {
  // A failing getter throws out to ReadConfigStore, leaving any flags set before it in current_.
  current_.RangeCheck = GetFlag(session, &IIviDriverSession::get_RangeCheck);
  current_.QueryInstrStatus = GetFlag(session, &IIviDriverSession::get_QueryInstrStatus);
  current_.Cache = GetFlag(session, &IIviDriverSession::get_Cache);
  current_.Simulate = GetFlag(session, &IIviDriverSession::get_Simulate);
  current_.RecordCoercions = GetFlag(session, &IIviDriverSession::get_RecordCoercions);
  current_.InterchangeCheck = GetFlag(session, &IIviDriverSession::get_InterchangeCheck);
  current_.DriverSetup = GetText(session, &IIviDriverSession::get_DriverSetup);
}

// Every virtual name of the session; a name with ranges maps each index i of
// a range to the physical name followed by StartingPhysicalIndex + (i - Min).
void CDriverConfig::ReadVirtualNames(IIviDriverSession& session) {
  virtualNames_.RemoveAll();
  auto names = SubObject(session, &IIviDriverSession::get_VirtualNames);
  ForEachItem<IIviVirtualName>(*names, [&](IIviVirtualName& name) {
    const std::string text = GetText(name, &IIviVirtualName::get_Name);
    const std::string mapTo = GetText(name, &IIviVirtualName::get_MapTo);
    auto ranges = SubObject(name, &IIviVirtualName::get_VirtualRanges);
    if (CountOf(*ranges) == 0) {
      virtualNames_.Add(std::make_unique<CVirtualName>(text, mapTo));
      return;
    }
    ForEachItem<IIviVirtualRange>(*ranges, [&](IIviVirtualRange& range) {
      const int64_t min = GetInt(range, &IIviVirtualRange::get_Min);
      const int64_t max = GetInt(range, &IIviVirtualRange::get_Max);
      // For virtual "Out" mapped to "CH" with Min 1, Max 2 and start 3, this gives Out1→CH3 and
      // Out2→CH4.
      const int64_t start = GetInt(range, &IIviVirtualRange::get_StartingPhysicalIndex);
      for (int64_t index = min; index <= max; ++index) {
        auto pair = std::make_unique<CVirtualName>(text + std::to_string(index),
                                                   mapTo + std::to_string(start + (index - min)));
        if (!virtualNames_.Add(std::move(pair))) break;
      }
    });
  });
}

std::string CDriverConfig::ResolveChannelName(std::optional<std::string_view> channelName) const {
  if (!channelName || channelName->empty()) return {};
  if (!store_) return std::string(*channelName);
  // Virtual names are searched first, so a virtual name that spells a physical one maps to its
  // MapTo, which is returned unchecked.
  if (const CVirtualName* virtualName = virtualNames_.Find(*channelName)) return virtualName->MapTo();
  // The store's spelling is returned, so a client's "ch1" resolves to "CH1".
  if (const CPhysicalName* physicalName = physicalNames_.Find(*channelName)) return physicalName->Name();
  throw CViException::WithArgument(E_IVI_UNKNOWN_CHANNEL_NAME, std::string(*channelName));
}

}  // namespace ivicom
