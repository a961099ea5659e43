/*
 * Declares every item class of the configuration store and the collections that hold them, with
 * the macros that turn each field into a COM property. Each property accessor forwards to Get or
 * Put on its Field, and the store-file code reads and writes those same fields through Value and
 * Set. Items nest: a software module owns physical names, each owning physical ranges, and a
 * driver session owns virtual names, each owning virtual ranges. Driver sessions and logical names
 * refer to other items through Link fields that hold a name and an object. Published APIs get a
 * collection of their own whose lookups also use version and type.
 */
#pragma once
// The objects of the configuration store. Each is creatable by its ProgID and
// keeps its properties in public, individually guarded fields, which the store
// file reads and writes directly; sub-collections are made with the object.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collections.h"
#include "com/object.h"

namespace ivi::config {

// Every item derives from the dual-interface implementation of its own interface through this
// alias.
template <class I>
using ItemBase = com::DualImpl<I>;

// Expands to the string get_/put_ pair of a property. Member is the interface's property name, and
// field is the Field member both accessors forward to.
#define IVICONFIG_TEXT(Member, field) \
  HRESULT get_##Member(std::string* r) override { return field.Get(r); } \
  HRESULT put_##Member(const std::string& v) override { return field.Put(v); }
// The same pair for an int32_t property.
#define IVICONFIG_NUMBER(Member, field) \
  HRESULT get_##Member(int32_t* r) override { return field.Get(r); } \
  HRESULT put_##Member(int32_t v) override { return field.Put(v); }
// The same pair for a VARIANT_BOOL property.
#define IVICONFIG_FLAG(Member, field) \
  HRESULT get_##Member(VARIANT_BOOL* r) override { return field.Get(r); } \
  HRESULT put_##Member(VARIANT_BOOL v) override { return field.Put(v); }

// Hands out a sub-collection the object made at construction.
template <class Collection, class I>
HRESULT HandOut(const com::ComPtr<Collection>& collection, I** result) {
  // A null out pointer is E_POINTER. Otherwise the out value is cleared first, so it is null on
  // every failure.
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // A collection whose MakeObject failed at the owner's construction stays null, and every later
  // request for it reports E_OUTOFMEMORY.
  if (!collection) return E_OUTOFMEMORY;
  // The template keyword is needed because CopyTo is called on a dependent type; CopyTo hands the
  // collection out as I.
  return collection.template CopyTo<I>(result);
}

// ---------------------------------------------------------------- physical names

class CPhysicalRange : public com::Object<CPhysicalRange, ItemBase<IIviPhysicalRange>,
                                          com::SupportErrorInfo<IIviPhysicalRange>> {
 public:
  static constexpr std::string_view kKind = "physical range";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_NUMBER(Min, min)
  IVICONFIG_NUMBER(Max, max)

  Field<std::string> name;
  Field<int32_t> min;
  Field<int32_t> max;
  // Attributes and child XML the file held beyond the mapped properties. The store writer appends
  // them after the mapped ones.
  Field<KeptXml> kept;
};
using CPhysicalRangeCollection = CNamedCollection<IIviPhysicalRangeCollection, IIviPhysicalRange, CPhysicalRange>;

class CPhysicalName : public com::Object<CPhysicalName, ItemBase<IIviPhysicalName>,
                                         com::SupportErrorInfo<IIviPhysicalName>> {
 public:
  static constexpr std::string_view kKind = "physical name";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_TEXT(RCName, rcName)
  HRESULT get_PhysicalRanges(IIviPhysicalRangeCollection** r) override { return HandOut(ranges, r); }

  Field<std::string> name;
  Field<std::string> rcName;
  // Made with the object and never reseated. The pointer is const, while its contents are replaced
  // on each store read.
  const com::ComPtr<CPhysicalRangeCollection> ranges = com::MakeObject<CPhysicalRangeCollection>();
  Field<KeptXml> kept;
};
using CPhysicalNameCollection = CNamedCollection<IIviPhysicalNameCollection, IIviPhysicalName, CPhysicalName>;

// ---------------------------------------------------------------- published APIs

class CPublishedAPI : public com::Object<CPublishedAPI, ItemBase<IIviPublishedAPI>,
                                         com::SupportErrorInfo<IIviPublishedAPI>> {
 public:
  // Names this kind in not-found messages, as in: There is no published API at index 4 (the
  // collection holds 2).
  static constexpr std::string_view kKind = "published API";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_NUMBER(MajorVersion, major)
  IVICONFIG_NUMBER(MinorVersion, minor)
  IVICONFIG_TEXT(Type, type)

  // Name and type compare without regard to case, the versions exactly.
  bool SameAs(const CPublishedAPI& other) const {
    // Used by Add to refuse duplicates and by ReadModule to find the store entry a module's
    // reference names. For example, Foo 2.1 IVI-C matches foo 2.1 ivi-c but not Foo 2.0 IVI-C.
    return os::EqualsIgnoringCase(name.Value(), other.name.Value()) && major.Value() == other.major.Value() &&
           minor.Value() == other.minor.Value() && os::EqualsIgnoringCase(type.Value(), other.type.Value());
  }

  Field<std::string> name;
  Field<int32_t> major;
  Field<int32_t> minor;
  Field<std::string> type;
  Field<KeptXml> kept;
};

// Written out by hand rather than taken from CNamedCollection, because an entry is identified by
// its name together with its versions and type, and lookups accept those as optional filters.
class CPublishedAPICollection
    : public com::Object<CPublishedAPICollection, com::DualImpl<IIviPublishedAPICollection>,
                         com::SupportErrorInfo<IIviPublishedAPICollection>> {
 public:
  HRESULT get_Item(const com::Variant& nameOrIndex, const com::Variant& majorVersion, const com::Variant& minorVersion,
                   const com::Variant& type, IIviPublishedAPI** result) override;
  HRESULT get__NewEnum(IUnknown** result) override;
  HRESULT get_Count(int32_t* result) override;
  HRESULT Add(IIviPublishedAPI* item) override;
  HRESULT Remove(const com::Variant& nameOrIndex, const com::Variant& majorVersion, const com::Variant& minorVersion,
                 const com::Variant& type) override;

  // The store and the file reader and writer reach the list directly for Snapshot and Replace,
  // which skips Add's checks; ReadStoreXml applies its own uniqueness check instead.
  ItemList<CPublishedAPI>& List() { return list_; }
  const ItemList<CPublishedAPI>& List() const { return list_; }

 private:
  // Finds by index, or by name and the versions and type that were given.
  HRESULT Lookup(const com::Variant& nameOrIndex, const com::Variant& majorVersion, const com::Variant& minorVersion,
                 const com::Variant& type, com::ComPtr<CPublishedAPI>* found);

  // After a store read, software modules' lists hold these same objects, not copies, so a change
  // to an entry here shows through every module that refers to it.
  ItemList<CPublishedAPI> list_;
};

// ---------------------------------------------------------------- software modules

class CSoftwareModule : public com::Object<CSoftwareModule, ItemBase<IIviSoftwareModule>,
                                           com::SupportErrorInfo<IIviSoftwareModule>> {
 public:
  static constexpr std::string_view kKind = "software module";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_TEXT(Description, description)
  IVICONFIG_TEXT(Prefix, prefix)
  IVICONFIG_TEXT(ProgID, progId)
  IVICONFIG_TEXT(ModulePath, modulePath)
  IVICONFIG_TEXT(ModulePath32, modulePath32)
  IVICONFIG_TEXT(ModulePath64, modulePath64)
  IVICONFIG_TEXT(SupportedInstrumentModels, supportedInstrumentModels)
  HRESULT get_PhysicalNames(IIviPhysicalNameCollection** r) override { return HandOut(physicalNames, r); }
  HRESULT get_PublishedAPIs(IIviPublishedAPICollection** r) override { return HandOut(publishedApis, r); }

  Field<std::string> name;
  Field<std::string> description;
  Field<std::string> prefix;
  Field<std::string> progId;
  Field<std::string> modulePath;
  Field<std::string> modulePath32;
  Field<std::string> modulePath64;
  Field<std::string> supportedInstrumentModels;
  const com::ComPtr<CPhysicalNameCollection> physicalNames = com::MakeObject<CPhysicalNameCollection>();
  // Filled by ReadModule with the store's own entry objects where one is SameAs the reference, or
  // with a new entry that is also added to the store's list.
  const com::ComPtr<CPublishedAPICollection> publishedApis = com::MakeObject<CPublishedAPICollection>();
  Field<KeptXml> kept;
  // What the file held on each published-API reference of this module, by the
  // store's entry it refers to (which keeps its own); written while the entry
  // is in publishedApis.
  using KeptReferences = std::vector<std::pair<com::ComPtr<CPublishedAPI>, KeptXml>>;
  // Pairs match their API by pointer, so WriteModule finds kept XML only for the same object. A
  // pair whose API has left publishedApis is not written, and references with nothing kept get no
  // pair.
  Field<KeptReferences> keptApiReferences;
};
using CSoftwareModuleCollection =
    CNamedCollection<IIviSoftwareModuleCollection, IIviSoftwareModule, CSoftwareModule>;

// ---------------------------------------------------------------- hardware assets

class CHardwareAsset : public com::Object<CHardwareAsset, ItemBase<IIviHardwareAsset>,
                                          com::SupportErrorInfo<IIviHardwareAsset>> {
 public:
  static constexpr std::string_view kKind = "hardware asset";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_TEXT(Description, description)
  IVICONFIG_TEXT(IOResourceDescriptor, ioResourceDescriptor)

  Field<std::string> name;
  Field<std::string> description;
  Field<std::string> ioResourceDescriptor;
  Field<KeptXml> kept;
};
using CHardwareAssetCollection = CNamedCollection<IIviHardwareAssetCollection, IIviHardwareAsset, CHardwareAsset>;

// ---------------------------------------------------------------- virtual names

class CVirtualRange : public com::Object<CVirtualRange, ItemBase<IIviVirtualRange>,
                                         com::SupportErrorInfo<IIviVirtualRange>> {
 public:
  static constexpr std::string_view kKind = "virtual range";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_NUMBER(Min, min)
  IVICONFIG_NUMBER(Max, max)
  IVICONFIG_NUMBER(StartingPhysicalIndex, startingPhysicalIndex)

  Field<std::string> name;
  Field<int32_t> min;
  Field<int32_t> max;
  Field<int32_t> startingPhysicalIndex;
  Field<KeptXml> kept;
};
using CVirtualRangeCollection = CNamedCollection<IIviVirtualRangeCollection, IIviVirtualRange, CVirtualRange>;

class CVirtualName : public com::Object<CVirtualName, ItemBase<IIviVirtualName>,
                                        com::SupportErrorInfo<IIviVirtualName>> {
 public:
  static constexpr std::string_view kKind = "virtual name";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_TEXT(MapTo, mapTo)
  HRESULT get_VirtualRanges(IIviVirtualRangeCollection** r) override { return HandOut(ranges, r); }

  Field<std::string> name;
  Field<std::string> mapTo;
  const com::ComPtr<CVirtualRangeCollection> ranges = com::MakeObject<CVirtualRangeCollection>();
  Field<KeptXml> kept;
};
using CVirtualNameCollection = CNamedCollection<IIviVirtualNameCollection, IIviVirtualName, CVirtualName>;

// ---------------------------------------------------------------- sessions and logical names

class CDriverSession : public com::Object<CDriverSession, ItemBase<IIviDriverSession>,
                                          com::SupportErrorInfo<IIviDriverSession>> {
 public:
  static constexpr std::string_view kKind = "driver session";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_TEXT(Description, description)
  HRESULT get_SoftwareModule(IIviSoftwareModule** r) override { return softwareModule.Get(r, "software module"); }
  HRESULT putref_SoftwareModule(IIviSoftwareModule* v) override { return softwareModule.PutRef(v); }
  HRESULT get_HardwareAsset(IIviHardwareAsset** r) override { return hardwareAsset.Get(r, "hardware asset"); }
  HRESULT putref_HardwareAsset(IIviHardwareAsset* v) override { return hardwareAsset.PutRef(v); }
  IVICONFIG_FLAG(RangeCheck, rangeCheck)
  IVICONFIG_FLAG(QueryInstrStatus, queryInstrStatus)
  IVICONFIG_FLAG(Cache, cache)
  IVICONFIG_FLAG(Simulate, simulate)
  IVICONFIG_FLAG(RecordCoercions, recordCoercions)
  IVICONFIG_FLAG(InterchangeCheck, interchangeCheck)
  IVICONFIG_TEXT(DriverSetup, driverSetup)
  HRESULT get_VirtualNames(IIviVirtualNameCollection** r) override { return HandOut(virtualNames, r); }

  Field<std::string> name;
  Field<std::string> description;
  // Holds the module's name alongside the object. The file stores only the name, and ReadStoreXml
  // resolves the object after every list is read.
  Link<CSoftwareModule, IIviSoftwareModule> softwareModule;
  Link<CHardwareAsset, IIviHardwareAsset> hardwareAsset;
  // The inherent options' defaults: range checking and caching on.
  FlagField rangeCheck{true};
  FlagField queryInstrStatus{false};
  FlagField cache{true};
  FlagField simulate{false};
  FlagField recordCoercions{false};
  FlagField interchangeCheck{false};
  Field<std::string> driverSetup;
  // Read and written inline by the store file code, as are the ranges inside each virtual name.
  const com::ComPtr<CVirtualNameCollection> virtualNames = com::MakeObject<CVirtualNameCollection>();
  Field<KeptXml> kept;
};
using CDriverSessionCollection = CNamedCollection<IIviDriverSessionCollection, IIviDriverSession, CDriverSession>;

class CLogicalName : public com::Object<CLogicalName, ItemBase<IIviLogicalName>,
                                        com::SupportErrorInfo<IIviLogicalName>> {
 public:
  static constexpr std::string_view kKind = "logical name";
  IVICONFIG_TEXT(Name, name)
  IVICONFIG_TEXT(Description, description)
  HRESULT get_Session(IIviDriverSession** r) override { return session.Get(r, "driver session"); }
  HRESULT putref_Session(IIviDriverSession* v) override { return session.PutRef(v); }

  Field<std::string> name;
  Field<std::string> description;
  // Refers to a driver session by name; ReadStoreXml resolves it after all sessions are read,
  // ignoring case.
  Link<CDriverSession, IIviDriverSession> session;
  Field<KeptXml> kept;
};
using CLogicalNameCollection = CNamedCollection<IIviLogicalNameCollection, IIviLogicalName, CLogicalName>;

#undef IVICONFIG_TEXT
#undef IVICONFIG_NUMBER
#undef IVICONFIG_FLAG

}  // namespace ivi::config
