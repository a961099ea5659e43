#pragma once
// The type library of the IVI configuration server: the configuration store and
// the objects it holds, with their IIDs, class identifiers, ProgIDs, DISPIDs and
// the dispatch tables of the dual interfaces. Clients (the IVI drivers, their
// registration, the ivi-config tool) include this header and create objects
// through the COM runtime by ProgID or CLSID; they do not link the server.
//
// Object model:
//   store
//     SoftwareModules   software modules (drivers), each with
//        PhysicalNames     physical repeated-capability names, each with PhysicalRanges
//        PublishedAPIs     references to entries of the store's PublishedAPIs
//     HardwareAssets    instruments by I/O resource descriptor
//     DriverSessions    a software module, a hardware asset, the inherent options,
//                       DriverSetup and VirtualNames (each with VirtualRanges)
//     LogicalNames      a name that stands for a driver session
//     PublishedAPIs     every API a module publishes (name, version, type)
//
// Rules that hold throughout:
// - Every member returns an HRESULT; a result comes back through the last
//   parameter with a new reference. Failures set an error object.
// - Names compare without regard to ASCII case (lookups, uniqueness on Add),
//   and keep the case they were given.
// - Collections are 1-based. Item takes an index (any integer type) or a name:
//   a missing name or an index out of range fails with IVICONFIG_E_NOT_FOUND.
//   Add fails with IVICONFIG_E_ALREADY_EXISTS when the name is taken and with
//   E_INVALIDARG for a null item or an empty name; Remove of a missing entry
//   fails with IVICONFIG_E_NOT_FOUND and changes nothing.
// - New items are made by ProgID (CoCreateInstance), filled in, then added.
// - A driver session links to its software module and hardware asset, and a
//   logical name to its driver session; the store file keeps these links by
//   name, so removing and adding a software module again (as registration
//   does) keeps the sessions that use it once the file is read back.
// - Deserialize/Serialize with an empty location use MasterLocation. The file
//   is XML; Serialize writes it atomically (a temporary file renamed over the
//   old one) under the lock "<file>.lock" (ivi/store_lock.h), which a program
//   that changes the store holds from its Deserialize to its Serialize. Deserialize of a malformed file fails with
//   IVICONFIG_E_MALFORMED_FILE and a description "<file>:<line>: <problem>",
//   and leaves the store as it was. A missing file at MasterLocation reads as
//   an empty store; a missing file elsewhere fails with IVICONFIG_E_FILE_NOT_FOUND.
// - MasterLocation: "<IVI root>/Data/IviConfigurationStore.xml", where the IVI
//   root is the string value "IviStandardRootDir" of HKEY_LOCAL_MACHINE
//   "Software\IVI" when it is set, else "<common application data>/IVI".
#include <cstdint>
#include <string>
#include <string_view>

#include "com/dispatch.h"
#include "com/types.h"
#include "com/unknown.h"
#include "com/variant.h"

namespace ivi::config {

// ---------------------------------------------------------------- identities

inline constexpr GUID LIBID_IviConfigServerLib = com::GuidFromText("{CB1A5E70-AEE1-4967-B8B8-F490CACAC91E}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

inline constexpr CLSID CLSID_IviConfigStore = com::GuidFromText("{EBC90D48-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviSoftwareModule = com::GuidFromText("{EBC90D49-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviPhysicalName = com::GuidFromText("{EBC90D4A-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviPhysicalRange = com::GuidFromText("{EBC90D4B-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviPublishedAPI = com::GuidFromText("{EBC90D4C-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviHardwareAsset = com::GuidFromText("{EBC90D4D-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviDriverSession = com::GuidFromText("{EBC90D4E-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviLogicalName = com::GuidFromText("{EBC90D4F-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviVirtualName = com::GuidFromText("{EBC90D50-10D2-4E40-AE35-C993E127B815}");
inline constexpr CLSID CLSID_IviVirtualRange = com::GuidFromText("{EBC90D51-10D2-4E40-AE35-C993E127B815}");

inline constexpr std::string_view kProgIdConfigStore = "IviConfigServer.IviConfigStore";
inline constexpr std::string_view kProgIdSoftwareModule = "IviConfigServer.IviSoftwareModule";
inline constexpr std::string_view kProgIdPhysicalName = "IviConfigServer.IviPhysicalName";
inline constexpr std::string_view kProgIdPhysicalRange = "IviConfigServer.IviPhysicalRange";
inline constexpr std::string_view kProgIdPublishedAPI = "IviConfigServer.IviPublishedAPI";
inline constexpr std::string_view kProgIdHardwareAsset = "IviConfigServer.IviHardwareAsset";
inline constexpr std::string_view kProgIdDriverSession = "IviConfigServer.IviDriverSession";
inline constexpr std::string_view kProgIdLogicalName = "IviConfigServer.IviLogicalName";
inline constexpr std::string_view kProgIdVirtualName = "IviConfigServer.IviVirtualName";
inline constexpr std::string_view kProgIdVirtualRange = "IviConfigServer.IviVirtualRange";

// Where the IVI root folder is recorded.
inline constexpr std::string_view kIviRootKey = "Software\\IVI";
inline constexpr std::string_view kIviRootValue = "IviStandardRootDir";
// The store file below the IVI root.
inline constexpr std::string_view kMasterFileName = "Data/IviConfigurationStore.xml";

// Failures of the store (facility ITF).
inline constexpr HRESULT IVICONFIG_E_NOT_FOUND = com::detail::Hr(0x8004A001);
inline constexpr HRESULT IVICONFIG_E_ALREADY_EXISTS = com::detail::Hr(0x8004A002);
inline constexpr HRESULT IVICONFIG_E_MALFORMED_FILE = com::detail::Hr(0x8004A003);
inline constexpr HRESULT IVICONFIG_E_FILE_NOT_FOUND = com::detail::Hr(0x8004A004);
inline constexpr HRESULT IVICONFIG_E_READ_FAILED = com::detail::Hr(0x8004A005);
inline constexpr HRESULT IVICONFIG_E_WRITE_FAILED = com::detail::Hr(0x8004A006);

// ---------------------------------------------------------------- DISPIDs

namespace dispid {
// Every collection.
namespace Collection {
inline constexpr DISPID Item = DISPID_VALUE, NewEnum = DISPID_NEWENUM, Count = 1, Add = 2, Remove = 3;
}
namespace ConfigStore {
inline constexpr DISPID MasterLocation = 1, ActualLocation = 2, SoftwareModules = 3, HardwareAssets = 4,
                        DriverSessions = 5, LogicalNames = 6, PublishedAPIs = 7, Serialize = 8, Deserialize = 9;
}
namespace SoftwareModule {
inline constexpr DISPID Name = 0, Description = 1, Prefix = 2, ProgID = 3, ModulePath = 4, ModulePath32 = 5,
                        ModulePath64 = 6, SupportedInstrumentModels = 7, PhysicalNames = 8, PublishedAPIs = 9;
}
namespace PhysicalName {
inline constexpr DISPID Name = 0, RCName = 1, PhysicalRanges = 2;
}
namespace PhysicalRange {
inline constexpr DISPID Name = 0, Min = 1, Max = 2;
}
namespace PublishedAPI {
inline constexpr DISPID Name = 0, MajorVersion = 1, MinorVersion = 2, Type = 3;
}
namespace HardwareAsset {
inline constexpr DISPID Name = 0, Description = 1, IOResourceDescriptor = 2;
}
namespace DriverSession {
inline constexpr DISPID Name = 0, Description = 1, SoftwareModule = 2, HardwareAsset = 3, RangeCheck = 4,
                        QueryInstrStatus = 5, Cache = 6, Simulate = 7, RecordCoercions = 8, InterchangeCheck = 9,
                        DriverSetup = 10, VirtualNames = 11;
}
namespace LogicalName {
inline constexpr DISPID Name = 0, Description = 1, Session = 2;
}
namespace VirtualName {
inline constexpr DISPID Name = 0, MapTo = 1, VirtualRanges = 2;
}
namespace VirtualRange {
inline constexpr DISPID Name = 0, Min = 1, Max = 2, StartingPhysicalIndex = 3;
}
}  // namespace dispid

// ---------------------------------------------------------------- items

struct IIviPhysicalRange;
struct IIviPhysicalName;
struct IIviSoftwareModule;
struct IIviHardwareAsset;
struct IIviVirtualRange;
struct IIviVirtualName;
struct IIviDriverSession;
struct IIviLogicalName;

namespace detail {
// The collections' IIDs differ only in their first field.
constexpr IID CollectionIid(uint32_t firstField) {
  IID iid = com::GuidFromText("{00000000-AEE1-4967-B8B8-F490CACAC91E}");
  iid.Data1 = firstField;
  return iid;
}
}  // namespace detail

// Every collection but the published APIs has this shape: Item and Remove take
// an index or a name (see the rules at the top).
template <class ItemInterface, uint32_t IidFirstField>
struct IIviNamedCollection : IDispatch {
  using Self = IIviNamedCollection;
  using Base = IDispatch;
  static constexpr IID kIid = detail::CollectionIid(IidFirstField);
  virtual HRESULT get_Item(const com::Variant& nameOrIndex, ItemInterface** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
  virtual HRESULT Add(ItemInterface* item) = 0;
  virtual HRESULT Remove(const com::Variant& nameOrIndex) = 0;
};

using IIviPhysicalRangeCollection = IIviNamedCollection<IIviPhysicalRange, 0xCB1A5E85>;
using IIviPhysicalNameCollection = IIviNamedCollection<IIviPhysicalName, 0xCB1A5E86>;
using IIviSoftwareModuleCollection = IIviNamedCollection<IIviSoftwareModule, 0xCB1A5E88>;
using IIviHardwareAssetCollection = IIviNamedCollection<IIviHardwareAsset, 0xCB1A5E89>;
using IIviDriverSessionCollection = IIviNamedCollection<IIviDriverSession, 0xCB1A5E8A>;
using IIviLogicalNameCollection = IIviNamedCollection<IIviLogicalName, 0xCB1A5E8B>;
using IIviVirtualNameCollection = IIviNamedCollection<IIviVirtualName, 0xCB1A5E8C>;
using IIviVirtualRangeCollection = IIviNamedCollection<IIviVirtualRange, 0xCB1A5E8D>;
struct IIviPublishedAPICollection;

struct IIviPhysicalRange : IDispatch {
  COM_INTERFACE(IIviPhysicalRange, IDispatch, "{CB1A5E7D-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_Min(int32_t* result) = 0;
  virtual HRESULT put_Min(int32_t value) = 0;
  virtual HRESULT get_Max(int32_t* result) = 0;
  virtual HRESULT put_Max(int32_t value) = 0;
};

struct IIviPhysicalName : IDispatch {
  COM_INTERFACE(IIviPhysicalName, IDispatch, "{CB1A5E7E-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_RCName(std::string* result) = 0;  // the repeated capability it names
  virtual HRESULT put_RCName(const std::string& value) = 0;
  virtual HRESULT get_PhysicalRanges(IIviPhysicalRangeCollection** result) = 0;
};

struct IIviPublishedAPI : IDispatch {
  COM_INTERFACE(IIviPublishedAPI, IDispatch, "{CB1A5E7F-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_MajorVersion(int32_t* result) = 0;
  virtual HRESULT put_MajorVersion(int32_t value) = 0;
  virtual HRESULT get_MinorVersion(int32_t* result) = 0;
  virtual HRESULT put_MinorVersion(int32_t value) = 0;
  virtual HRESULT get_Type(std::string* result) = 0;  // "IVI-COM", "IVI-C", ...
  virtual HRESULT put_Type(const std::string& value) = 0;
};

struct IIviSoftwareModule : IDispatch {
  COM_INTERFACE(IIviSoftwareModule, IDispatch, "{CB1A5E7C-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_Description(std::string* result) = 0;
  virtual HRESULT put_Description(const std::string& value) = 0;
  virtual HRESULT get_Prefix(std::string* result) = 0;
  virtual HRESULT put_Prefix(const std::string& value) = 0;
  virtual HRESULT get_ProgID(std::string* result) = 0;
  virtual HRESULT put_ProgID(const std::string& value) = 0;
  virtual HRESULT get_ModulePath(std::string* result) = 0;
  virtual HRESULT put_ModulePath(const std::string& value) = 0;
  virtual HRESULT get_ModulePath32(std::string* result) = 0;
  virtual HRESULT put_ModulePath32(const std::string& value) = 0;
  virtual HRESULT get_ModulePath64(std::string* result) = 0;
  virtual HRESULT put_ModulePath64(const std::string& value) = 0;
  virtual HRESULT get_SupportedInstrumentModels(std::string* result) = 0;
  virtual HRESULT put_SupportedInstrumentModels(const std::string& value) = 0;
  virtual HRESULT get_PhysicalNames(IIviPhysicalNameCollection** result) = 0;
  // The module's own list; Add puts in an entry of the store's PublishedAPIs.
  virtual HRESULT get_PublishedAPIs(IIviPublishedAPICollection** result) = 0;
};

struct IIviHardwareAsset : IDispatch {
  COM_INTERFACE(IIviHardwareAsset, IDispatch, "{CB1A5E80-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_Description(std::string* result) = 0;
  virtual HRESULT put_Description(const std::string& value) = 0;
  virtual HRESULT get_IOResourceDescriptor(std::string* result) = 0;  // the VISA resource name
  virtual HRESULT put_IOResourceDescriptor(const std::string& value) = 0;
};

struct IIviVirtualRange : IDispatch {
  COM_INTERFACE(IIviVirtualRange, IDispatch, "{CB1A5E81-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_Min(int32_t* result) = 0;
  virtual HRESULT put_Min(int32_t value) = 0;
  virtual HRESULT get_Max(int32_t* result) = 0;
  virtual HRESULT put_Max(int32_t value) = 0;
  // The physical index that the virtual index Min maps to.
  virtual HRESULT get_StartingPhysicalIndex(int32_t* result) = 0;
  virtual HRESULT put_StartingPhysicalIndex(int32_t value) = 0;
};

struct IIviVirtualName : IDispatch {
  COM_INTERFACE(IIviVirtualName, IDispatch, "{CB1A5E82-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_MapTo(std::string* result) = 0;  // the physical name it stands for
  virtual HRESULT put_MapTo(const std::string& value) = 0;
  virtual HRESULT get_VirtualRanges(IIviVirtualRangeCollection** result) = 0;
};

struct IIviDriverSession : IDispatch {
  COM_INTERFACE(IIviDriverSession, IDispatch, "{CB1A5E83-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_Description(std::string* result) = 0;
  virtual HRESULT put_Description(const std::string& value) = 0;
  // The linked item: the object last set, or after Deserialize the store's item
  // of the name in the file; IVICONFIG_E_NOT_FOUND when there is none.
  virtual HRESULT get_SoftwareModule(IIviSoftwareModule** result) = 0;
  virtual HRESULT putref_SoftwareModule(IIviSoftwareModule* value) = 0;  // null unlinks
  virtual HRESULT get_HardwareAsset(IIviHardwareAsset** result) = 0;
  virtual HRESULT putref_HardwareAsset(IIviHardwareAsset* value) = 0;
  // Inherent options of a new session: RangeCheck, Cache true; the others false.
  virtual HRESULT get_RangeCheck(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_RangeCheck(VARIANT_BOOL value) = 0;
  virtual HRESULT get_QueryInstrStatus(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_QueryInstrStatus(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Cache(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Cache(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Simulate(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Simulate(VARIANT_BOOL value) = 0;
  virtual HRESULT get_RecordCoercions(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_RecordCoercions(VARIANT_BOOL value) = 0;
  virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_InterchangeCheck(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DriverSetup(std::string* result) = 0;
  virtual HRESULT put_DriverSetup(const std::string& value) = 0;
  virtual HRESULT get_VirtualNames(IIviVirtualNameCollection** result) = 0;
};

struct IIviLogicalName : IDispatch {
  COM_INTERFACE(IIviLogicalName, IDispatch, "{CB1A5E84-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT put_Name(const std::string& value) = 0;
  virtual HRESULT get_Description(std::string* result) = 0;
  virtual HRESULT put_Description(const std::string& value) = 0;
  // As the links of a driver session.
  virtual HRESULT get_Session(IIviDriverSession** result) = 0;
  virtual HRESULT putref_Session(IIviDriverSession* value) = 0;
};

// ---------------------------------------------------------------- collections

// Published APIs are told apart by name, major and minor version and type
// together. Item and Remove with a name match the versions and the type when
// they are given (left out: any); the first match counts.
struct IIviPublishedAPICollection : IDispatch {
  COM_INTERFACE(IIviPublishedAPICollection, IDispatch, "{CB1A5E87-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_Item(const com::Variant& nameOrIndex, const com::Variant& majorVersion,
                           const com::Variant& minorVersion, const com::Variant& type,
                           IIviPublishedAPI** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
  virtual HRESULT Add(IIviPublishedAPI* item) = 0;
  virtual HRESULT Remove(const com::Variant& nameOrIndex, const com::Variant& majorVersion,
                         const com::Variant& minorVersion, const com::Variant& type) = 0;
};

// ---------------------------------------------------------------- the store

struct IIviConfigStore : IDispatch {
  COM_INTERFACE(IIviConfigStore, IDispatch, "{CB1A5E7B-AEE1-4967-B8B8-F490CACAC91E}");
  virtual HRESULT get_MasterLocation(std::string* result) = 0;
  // The file last read or written; empty before either.
  virtual HRESULT get_ActualLocation(std::string* result) = 0;
  virtual HRESULT get_SoftwareModules(IIviSoftwareModuleCollection** result) = 0;
  virtual HRESULT get_HardwareAssets(IIviHardwareAssetCollection** result) = 0;
  virtual HRESULT get_DriverSessions(IIviDriverSessionCollection** result) = 0;
  virtual HRESULT get_LogicalNames(IIviLogicalNameCollection** result) = 0;
  virtual HRESULT get_PublishedAPIs(IIviPublishedAPICollection** result) = 0;
  // Writes the whole store to `location` ("" = MasterLocation), creating its folder.
  virtual HRESULT Serialize(const std::string& location) = 0;
  // Replaces the store's content by the file at `location` ("" = MasterLocation).
  virtual HRESULT Deserialize(const std::string& location) = 0;
};

// ---------------------------------------------------------------- dispatch tables

template <class ItemInterface, uint32_t IidFirstField>
const com::DispatchTable& DispatchTableOf(IIviNamedCollection<ItemInterface, IidFirstField>*) {
  using I = IIviNamedCollection<ItemInterface, IidFirstField>;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      com::Get(dispid::Collection::Item, "Item", &I::get_Item),
      com::Get(dispid::Collection::NewEnum, "_NewEnum", &I::get__NewEnum),
      com::Get(dispid::Collection::Count, "Count", &I::get_Count),
      com::Method(dispid::Collection::Add, "Add", &I::Add),
      com::Method(dispid::Collection::Remove, "Remove", &I::Remove),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviPublishedAPICollection*) {
  using I = IIviPublishedAPICollection;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      com::Get(dispid::Collection::Item, "Item", &I::get_Item),
      com::Get(dispid::Collection::NewEnum, "_NewEnum", &I::get__NewEnum),
      com::Get(dispid::Collection::Count, "Count", &I::get_Count),
      com::Method(dispid::Collection::Add, "Add", &I::Add),
      com::Method(dispid::Collection::Remove, "Remove", &I::Remove),
  });
  return table;
}

// A property with a get and a put member.
#define IVICONFIG_PROPERTY(I, id, Name)                          \
  com::Get(id, #Name, &I::get_##Name), com::Put(id, #Name, &I::put_##Name)
#define IVICONFIG_LINK(I, id, Name)                              \
  com::Get(id, #Name, &I::get_##Name), com::PutRef(id, #Name, &I::putref_##Name)

inline const com::DispatchTable& DispatchTableOf(IIviConfigStore*) {
  using I = IIviConfigStore;
  namespace d = dispid::ConfigStore;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      com::Get(d::MasterLocation, "MasterLocation", &I::get_MasterLocation),
      com::Get(d::ActualLocation, "ActualLocation", &I::get_ActualLocation),
      com::Get(d::SoftwareModules, "SoftwareModules", &I::get_SoftwareModules),
      com::Get(d::HardwareAssets, "HardwareAssets", &I::get_HardwareAssets),
      com::Get(d::DriverSessions, "DriverSessions", &I::get_DriverSessions),
      com::Get(d::LogicalNames, "LogicalNames", &I::get_LogicalNames),
      com::Get(d::PublishedAPIs, "PublishedAPIs", &I::get_PublishedAPIs),
      com::Method(d::Serialize, "Serialize", &I::Serialize),
      com::Method(d::Deserialize, "Deserialize", &I::Deserialize),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviSoftwareModule*) {
  using I = IIviSoftwareModule;
  namespace d = dispid::SoftwareModule;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::Description, Description),
      IVICONFIG_PROPERTY(I, d::Prefix, Prefix),
      IVICONFIG_PROPERTY(I, d::ProgID, ProgID),
      IVICONFIG_PROPERTY(I, d::ModulePath, ModulePath),
      IVICONFIG_PROPERTY(I, d::ModulePath32, ModulePath32),
      IVICONFIG_PROPERTY(I, d::ModulePath64, ModulePath64),
      IVICONFIG_PROPERTY(I, d::SupportedInstrumentModels, SupportedInstrumentModels),
      com::Get(d::PhysicalNames, "PhysicalNames", &I::get_PhysicalNames),
      com::Get(d::PublishedAPIs, "PublishedAPIs", &I::get_PublishedAPIs),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviPhysicalName*) {
  using I = IIviPhysicalName;
  namespace d = dispid::PhysicalName;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::RCName, RCName),
      com::Get(d::PhysicalRanges, "PhysicalRanges", &I::get_PhysicalRanges),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviPhysicalRange*) {
  using I = IIviPhysicalRange;
  namespace d = dispid::PhysicalRange;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::Min, Min),
      IVICONFIG_PROPERTY(I, d::Max, Max),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviPublishedAPI*) {
  using I = IIviPublishedAPI;
  namespace d = dispid::PublishedAPI;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::MajorVersion, MajorVersion),
      IVICONFIG_PROPERTY(I, d::MinorVersion, MinorVersion),
      IVICONFIG_PROPERTY(I, d::Type, Type),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviHardwareAsset*) {
  using I = IIviHardwareAsset;
  namespace d = dispid::HardwareAsset;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::Description, Description),
      IVICONFIG_PROPERTY(I, d::IOResourceDescriptor, IOResourceDescriptor),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviDriverSession*) {
  using I = IIviDriverSession;
  namespace d = dispid::DriverSession;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::Description, Description),
      IVICONFIG_LINK(I, d::SoftwareModule, SoftwareModule),
      IVICONFIG_LINK(I, d::HardwareAsset, HardwareAsset),
      IVICONFIG_PROPERTY(I, d::RangeCheck, RangeCheck),
      IVICONFIG_PROPERTY(I, d::QueryInstrStatus, QueryInstrStatus),
      IVICONFIG_PROPERTY(I, d::Cache, Cache),
      IVICONFIG_PROPERTY(I, d::Simulate, Simulate),
      IVICONFIG_PROPERTY(I, d::RecordCoercions, RecordCoercions),
      IVICONFIG_PROPERTY(I, d::InterchangeCheck, InterchangeCheck),
      IVICONFIG_PROPERTY(I, d::DriverSetup, DriverSetup),
      com::Get(d::VirtualNames, "VirtualNames", &I::get_VirtualNames),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviLogicalName*) {
  using I = IIviLogicalName;
  namespace d = dispid::LogicalName;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::Description, Description),
      IVICONFIG_LINK(I, d::Session, Session),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviVirtualName*) {
  using I = IIviVirtualName;
  namespace d = dispid::VirtualName;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::MapTo, MapTo),
      com::Get(d::VirtualRanges, "VirtualRanges", &I::get_VirtualRanges),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IIviVirtualRange*) {
  using I = IIviVirtualRange;
  namespace d = dispid::VirtualRange;
  static const com::DispatchTable table = com::DispatchTable::Build<I>({
      IVICONFIG_PROPERTY(I, d::Name, Name),
      IVICONFIG_PROPERTY(I, d::Min, Min),
      IVICONFIG_PROPERTY(I, d::Max, Max),
      IVICONFIG_PROPERTY(I, d::StartingPhysicalIndex, StartingPhysicalIndex),
  });
  return table;
}

#undef IVICONFIG_PROPERTY
#undef IVICONFIG_LINK

}  // namespace ivi::config
