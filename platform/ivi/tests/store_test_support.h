/*
 * Helpers shared by the store tests. Create makes an object from its ProgID and records a
 * non-fatal failure. ItemOf looks an item up by index or name and gives null when the lookup
 * fails. Dump walks a whole store through its interfaces and turns it into text: it visits each
 * collection by index from 1 to its count, formats each property with Show and each link with
 * LinkName, and marks a failing getter in the text instead of stopping. Tests compare two dumps as
 * strings, so equal dumps mean the same fields, the same links by name and the same collection
 * order.
 */
#pragma once
// What the store tests share: objects made by ProgID through the COM runtime,
// a store filled with every kind of item, and a text dump of a whole store
// read back through its interfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "com/com.h"
#include "ivi/config_store.h"

namespace ivi::config::testing {

// EXPECT_EQ is non-fatal, so a failed creation is recorded and the caller still gets the pointer,
// empty.
template <com::Interface I>
com::ComPtr<I> Create(std::string_view progId) {
  com::ComPtr<I> object;
  const HRESULT hr = com::CreateInstance(progId, object);
  EXPECT_EQ(hr, S_OK) << progId;
  return object;
}

// A variant marked missing stands for an optional argument the caller leaves out, such as the
// version and type keys of an API lookup.
inline com::Variant Missing() { return com::Variant::Missing(); }

// Item by index or name, null when it fails.
template <class Collection, class Item>
com::ComPtr<Item> ItemOf(Collection* collection, const com::Variant& key) {
  com::ComPtr<Item> item;
  // The published API collection's lookup takes four keys. The last three are passed as missing,
  // so only the key given here selects the item.
  if constexpr (std::is_same_v<Collection, IIviPublishedAPICollection>) {
    // The HRESULT is ignored; a pointer that is still empty is what reports the failure.
    collection->get_Item(key, Missing(), Missing(), Missing(), item.Put());
  } else {
    collection->get_Item(key, item.Put());
  }
  return item;
}

namespace detail {

// Renders one property as text by calling its getter through a member pointer, with T deduced from
// the getter's out parameter. The value is value-initialized before the call.
template <class T, class I>
std::string Show(I* object, HRESULT (I::*get)(T*)) {
  T value{};
  // A failing getter shows as "<fails>", so a store whose getter fails never dumps like one that
  // returns a value.
  if (FAILED((object->*get)(&value))) return "<fails>";
  if constexpr (std::is_same_v<T, std::string>) {
    // Quotes keep an empty string visible as "" and keep each string apart from its neighbours.
    return "\"" + value + "\"";
  } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
    // VARIANT_TRUE and VARIANT_FALSE print as true and false; any other value prints "bad bool".
    return value == VARIANT_TRUE ? "true" : value == VARIANT_FALSE ? "false" : "bad bool";
  } else {
    // Integers print in decimal. Fill's range Max of -2147483647 - 1, for example, prints as
    // "-2147483648".
    return std::to_string(value);
  }
}

template <class Collection>
int32_t CountOf(Collection* collection) {
  // Starting at -1 means a failing get_Count leaves -1, so the caller's loop from 1 runs zero
  // times.
  int32_t count = -1;
  collection->get_Count(&count);
  return count;
}

// The name of a linked item, "<none>" when the link fails.
template <class I, class Target>
std::string LinkName(I* object, HRESULT (I::*get)(Target**)) {
  com::ComPtr<Target> target;
  if (FAILED((object->*get)(target.Put())) || !target) return "<none>";
  // The linked item's name goes through Show, so it comes out quoted.
  return Show(target.Get(), &Target::get_Name);
}

inline void DumpApis(IIviPublishedAPICollection* apis, const std::string& indent, std::string& out) {
  // CountOf is called again on every pass of the loop.
  for (int32_t i = 1; i <= CountOf(apis); ++i) {
    auto api = ItemOf<IIviPublishedAPICollection, IIviPublishedAPI>(apis, i);
    // Fill's first API prints as: api "IviDriver" 1.0 "IVI-COM".
    out += indent + "api " + Show(api.Get(), &IIviPublishedAPI::get_Name) + " " +
           Show(api.Get(), &IIviPublishedAPI::get_MajorVersion) + "." +
           Show(api.Get(), &IIviPublishedAPI::get_MinorVersion) + " " + Show(api.Get(), &IIviPublishedAPI::get_Type) +
           "\n";
  }
}

}  // namespace detail

// Every field of every item, one line each, in collection order.
inline std::string Dump(IIviConfigStore* store) {
  using namespace detail;
  // Sections come in a fixed order: APIs, modules, assets, sessions, then logical names. Nested
  // items are indented two spaces per level, and an empty store dumps as "".
  std::string out;
  com::ComPtr<IIviPublishedAPICollection> apis;
  store->get_PublishedAPIs(apis.Put());
  // Store-level APIs come first with no indent; each module's own APIs appear under it, indented
  // two spaces.
  DumpApis(apis.Get(), "", out);

  com::ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Put());
  for (int32_t i = 1; i <= CountOf(modules.Get()); ++i) {
    auto m = ItemOf<IIviSoftwareModuleCollection, IIviSoftwareModule>(modules.Get(), i);
    using M = IIviSoftwareModule;
    out += "module " + Show(m.Get(), &M::get_Name) + " " + Show(m.Get(), &M::get_Description) + " " +
           Show(m.Get(), &M::get_Prefix) + " " + Show(m.Get(), &M::get_ProgID) + " " +
           Show(m.Get(), &M::get_ModulePath) + " " + Show(m.Get(), &M::get_ModulePath32) + " " +
           Show(m.Get(), &M::get_ModulePath64) + " " + Show(m.Get(), &M::get_SupportedInstrumentModels) + "\n";
    com::ComPtr<IIviPhysicalNameCollection> names;
    m->get_PhysicalNames(names.Put());
    for (int32_t j = 1; j <= CountOf(names.Get()); ++j) {
      auto n = ItemOf<IIviPhysicalNameCollection, IIviPhysicalName>(names.Get(), j);
      out += "  physical " + Show(n.Get(), &IIviPhysicalName::get_Name) + " " +
             Show(n.Get(), &IIviPhysicalName::get_RCName) + "\n";
      com::ComPtr<IIviPhysicalRangeCollection> ranges;
      n->get_PhysicalRanges(ranges.Put());
      for (int32_t k = 1; k <= CountOf(ranges.Get()); ++k) {
        auto r = ItemOf<IIviPhysicalRangeCollection, IIviPhysicalRange>(ranges.Get(), k);
        out += "    range " + Show(r.Get(), &IIviPhysicalRange::get_Name) + " " +
               Show(r.Get(), &IIviPhysicalRange::get_Min) + ".." + Show(r.Get(), &IIviPhysicalRange::get_Max) + "\n";
      }
    }
    com::ComPtr<IIviPublishedAPICollection> moduleApis;
    m->get_PublishedAPIs(moduleApis.Put());
    DumpApis(moduleApis.Get(), "  ", out);
  }

  com::ComPtr<IIviHardwareAssetCollection> assets;
  store->get_HardwareAssets(assets.Put());
  for (int32_t i = 1; i <= CountOf(assets.Get()); ++i) {
    auto a = ItemOf<IIviHardwareAssetCollection, IIviHardwareAsset>(assets.Get(), i);
    out += "asset " + Show(a.Get(), &IIviHardwareAsset::get_Name) + " " +
           Show(a.Get(), &IIviHardwareAsset::get_Description) + " " +
           Show(a.Get(), &IIviHardwareAsset::get_IOResourceDescriptor) + "\n";
  }

  com::ComPtr<IIviDriverSessionCollection> sessions;
  store->get_DriverSessions(sessions.Put());
  for (int32_t i = 1; i <= CountOf(sessions.Get()); ++i) {
    auto s = ItemOf<IIviDriverSessionCollection, IIviDriverSession>(sessions.Get(), i);
    using S = IIviDriverSession;
    // Links show the linked item's name, so a link to a different object with the same name dumps
    // alike.
    out += "session " + Show(s.Get(), &S::get_Name) + " " + Show(s.Get(), &S::get_Description) + " module=" +
           LinkName(s.Get(), &S::get_SoftwareModule) + " asset=" + LinkName(s.Get(), &S::get_HardwareAsset) +
           " rangeCheck=" + Show(s.Get(), &S::get_RangeCheck) + " queryInstrStatus=" +
           Show(s.Get(), &S::get_QueryInstrStatus) + " cache=" + Show(s.Get(), &S::get_Cache) + " simulate=" +
           Show(s.Get(), &S::get_Simulate) + " recordCoercions=" + Show(s.Get(), &S::get_RecordCoercions) +
           " interchangeCheck=" + Show(s.Get(), &S::get_InterchangeCheck) + " setup=" +
           Show(s.Get(), &S::get_DriverSetup) + "\n";
    com::ComPtr<IIviVirtualNameCollection> names;
    s->get_VirtualNames(names.Put());
    for (int32_t j = 1; j <= CountOf(names.Get()); ++j) {
      auto v = ItemOf<IIviVirtualNameCollection, IIviVirtualName>(names.Get(), j);
      out += "  virtual " + Show(v.Get(), &IIviVirtualName::get_Name) + " -> " +
             Show(v.Get(), &IIviVirtualName::get_MapTo) + "\n";
      com::ComPtr<IIviVirtualRangeCollection> ranges;
      v->get_VirtualRanges(ranges.Put());
      for (int32_t k = 1; k <= CountOf(ranges.Get()); ++k) {
        auto r = ItemOf<IIviVirtualRangeCollection, IIviVirtualRange>(ranges.Get(), k);
        // Each virtual range line ends with its starting physical index, after the word "from".
        out += "    range " + Show(r.Get(), &IIviVirtualRange::get_Name) + " " +
               Show(r.Get(), &IIviVirtualRange::get_Min) + ".." + Show(r.Get(), &IIviVirtualRange::get_Max) +
               " from " + Show(r.Get(), &IIviVirtualRange::get_StartingPhysicalIndex) + "\n";
      }
    }
  }

  com::ComPtr<IIviLogicalNameCollection> logicalNames;
  store->get_LogicalNames(logicalNames.Put());
  for (int32_t i = 1; i <= CountOf(logicalNames.Get()); ++i) {
    auto l = ItemOf<IIviLogicalNameCollection, IIviLogicalName>(logicalNames.Get(), i);
    out += "logical " + Show(l.Get(), &IIviLogicalName::get_Name) + " " +
           Show(l.Get(), &IIviLogicalName::get_Description) + " session=" +
           LinkName(l.Get(), &IIviLogicalName::get_Session) + "\n";
  }
  return out;
}

}  // namespace ivi::config::testing
