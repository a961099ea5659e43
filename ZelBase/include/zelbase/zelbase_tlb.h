#pragma once
// The type library of the ZelBase server: its interfaces with their IIDs, the
// class identifiers and ProgIDs, the DISPIDs and the dispatch tables of the
// dual interfaces. Clients include this header and create objects through the
// COM runtime; they do not link ZelBase.
//
// Every member returns an HRESULT; a result comes back through the last
// parameter. Members that hand out an object give its IDispatch with a new
// reference (query it for the interface you need). Collections are 1-based.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/dispatch.h"
#include "com/types.h"
#include "com/unknown.h"

namespace zelbase {

// ---------------------------------------------------------------- identities

inline constexpr GUID LIBID_ZELBASELib = com::GuidFromText("{AAFC27C0-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

inline constexpr CLSID CLSID_ZelBase = com::GuidFromText("{AAFC27CE-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_ModuleTypes = com::GuidFromText("{AAFC27D0-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_ModuleType = com::GuidFromText("{AAFC27D2-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_SeriesTypes = com::GuidFromText("{AAFC27D4-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_SeriesType = com::GuidFromText("{AAFC27D6-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_Tracks = com::GuidFromText("{AAFC27D8-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_Track = com::GuidFromText("{AAFC27DA-6A46-11D2-AC6E-0080ADB715F2}");
inline constexpr CLSID CLSID_Devices = com::GuidFromText("{4D0CE8B1-6D63-11D2-AC71-0080ADB715F2}");
inline constexpr CLSID CLSID_Device = com::GuidFromText("{4D0CE8B3-6D63-11D2-AC71-0080ADB715F2}");
inline constexpr CLSID CLSID_Slots = com::GuidFromText("{99D1DED2-6D6D-11D2-AC72-0080ADB715F2}");
inline constexpr CLSID CLSID_Slot = com::GuidFromText("{99D1DED4-6D6D-11D2-AC72-0080ADB715F2}");

// Clients create only ZelBase objects; the other classes come from its members.
inline constexpr std::string_view kProgIdZelBase = "ZelBase.ZelBase";

// Message numbers of the server's errors (HRESULT 0x800A0000 + number).
inline constexpr uint32_t kMsgCatalogueFile = 4801;       // "Database file ZELDRV.LOG not found, or invalid contents."
inline constexpr uint32_t kMsgConfigWrite = 4802;         // "Cannot update ZELCFG.LOG file."
inline constexpr uint32_t kMsgAllTracksReadOnly = 4803;   // "Cannot modify AllTracks collection."
inline constexpr uint32_t kMsgLonTrack = 4804;            // Lon-based track cannot be assigned
inline constexpr uint32_t kMsgLonModule = 4805;           // tracks of a Lon-based module cannot change
inline constexpr uint32_t kMsgNoModule = 4806;            // "There is no Module in the Slot."

constexpr HRESULT HresultOfMessage(uint32_t number) { return static_cast<HRESULT>(0x800A0000u + number); }

// Identifiers at and above this are Lon-based (module types and tracks).
inline constexpr int16_t kFirstLonId = 500;
// The special-order track; not Lon-based although above kFirstLonId.
inline constexpr int16_t kSpecialOrderTrackId = 999;

// ---------------------------------------------------------------- DISPIDs

namespace dispid {
namespace ZelBase {
inline constexpr DISPID ModuleTypes = 1, SeriesTypes = 2, AllTracks = 3, Devices = 4, Initialize = 5,
                        GetModuleTypeFromId = 6, GetTrackFromId = 7;
}
// ModuleTypes, SeriesTypes, Tracks and Slots.
namespace Collection {
inline constexpr DISPID Item = DISPID_VALUE, NewEnum = DISPID_NEWENUM, Count = 1;
}
namespace Devices {
inline constexpr DISPID Item = DISPID_VALUE, NewEnum = DISPID_NEWENUM, Count = 1, Add = 2, Remove = 3, RemoveAll = 4,
                        Load = 5, Save = 6;
}
namespace ModuleType {
inline constexpr DISPID Name = 0, Id = 1, Subnet = 2, NumChannel = 3, Tracks = 4;
}
namespace SeriesType {
inline constexpr DISPID Name = 0, Tracks = 1;
}
namespace Track {
inline constexpr DISPID Name = 0, Id = 1, ModelInfo = 2, MaxV = 3, LimitV = 4, FormatV = 5, OfstV = 6, GainV = 7,
                        MaxA = 8, LimitA = 9, FormatA = 10, OfstA = 11, GainA = 12, OfstOvp = 13, GainOvp = 14;
}
namespace Device {
inline constexpr DISPID Name = 0, Slots = 1;
}
namespace Slot {
inline constexpr DISPID Location = 0, Tracks = 1, ModuleType = 2, ReplaceModuleType = 3, ReplaceTrack = 4;
}
}  // namespace dispid

// ---------------------------------------------------------------- interfaces

struct IZelBase : IDispatch {
  COM_INTERFACE(IZelBase, IDispatch, "{AAFC27CD-6A46-11D2-AC6E-0080ADB715F2}");
  virtual HRESULT get_ModuleTypes(IDispatch** result) = 0;  // the process-wide catalogue
  virtual HRESULT get_SeriesTypes(IDispatch** result) = 0;
  virtual HRESULT get_AllTracks(IDispatch** result) = 0;
  virtual HRESULT get_Devices(IDispatch** result) = 0;  // this object's own device list
  // Loads ZELDRV.LOG once per process: S_OK, S_FALSE when already run, 4801.
  virtual HRESULT Initialize() = 0;
  // S_FALSE with null when nothing matches.
  virtual HRESULT GetModuleTypeFromId(int16_t moduleId, IDispatch** result) = 0;
  // Lon-based identifiers step through their equal tracks call by call.
  virtual HRESULT GetTrackFromId(int16_t trackId, IDispatch** result) = 0;
};

// The index-based collections share one shape.
struct IModuleTypes : IDispatch {
  COM_INTERFACE(IModuleTypes, IDispatch, "{AAFC27CF-6A46-11D2-AC6E-0080ADB715F2}");
  virtual HRESULT get_Item(int32_t index, IDispatch** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
};

struct ISeriesTypes : IDispatch {
  COM_INTERFACE(ISeriesTypes, IDispatch, "{AAFC27D3-6A46-11D2-AC6E-0080ADB715F2}");
  virtual HRESULT get_Item(int32_t index, IDispatch** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
};

struct ITracks : IDispatch {
  COM_INTERFACE(ITracks, IDispatch, "{AAFC27D7-6A46-11D2-AC6E-0080ADB715F2}");
  // An empty channel of a slot gives null with S_FALSE.
  virtual HRESULT get_Item(int32_t index, IDispatch** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
};

struct ISlots : IDispatch {
  COM_INTERFACE(ISlots, IDispatch, "{99D1DED1-6D6D-11D2-AC72-0080ADB715F2}");
  virtual HRESULT get_Item(int32_t index, IDispatch** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
};

struct IDevices : IDispatch {
  COM_INTERFACE(IDevices, IDispatch, "{4D0CE8B0-6D63-11D2-AC71-0080ADB715F2}");
  // Device names are upper-cased; S_FALSE with null when none has the name.
  virtual HRESULT get_Item(const std::string& devName, IDispatch** result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
  // The device of that name, made when missing (in memory until Save).
  virtual HRESULT Add(const std::string& devName, IDispatch** result) = 0;
  virtual HRESULT Remove(const std::string& devName) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT Load() = 0;
  virtual HRESULT Save() = 0;
};

struct IModuleType : IDispatch {
  COM_INTERFACE(IModuleType, IDispatch, "{AAFC27D1-6A46-11D2-AC6E-0080ADB715F2}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT get_Id(int16_t* result) = 0;
  virtual HRESULT get_Subnet(int16_t* result) = 0;
  virtual HRESULT get_NumChannel(int16_t* result) = 0;
  // Null (S_OK) when the module type lists no tracks of its own.
  virtual HRESULT get_Tracks(IDispatch** result) = 0;
};

struct ISeriesType : IDispatch {
  COM_INTERFACE(ISeriesType, IDispatch, "{AAFC27D5-6A46-11D2-AC6E-0080ADB715F2}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT get_Tracks(IDispatch** result) = 0;
};

struct ITrack : IDispatch {
  COM_INTERFACE(ITrack, IDispatch, "{AAFC27D9-6A46-11D2-AC6E-0080ADB715F2}");
  virtual HRESULT get_Name(std::string* result) = 0;
  virtual HRESULT get_Id(int16_t* result) = 0;
  virtual HRESULT get_ModelInfo(int32_t* result) = 0;
  virtual HRESULT get_MaxV(double* result) = 0;
  virtual HRESULT get_LimitV(double* result) = 0;
  virtual HRESULT get_FormatV(int16_t* result) = 0;
  virtual HRESULT get_OfstV(int16_t* result) = 0;
  virtual HRESULT get_GainV(int16_t* result) = 0;
  virtual HRESULT get_MaxA(double* result) = 0;
  virtual HRESULT get_LimitA(double* result) = 0;
  virtual HRESULT get_FormatA(int16_t* result) = 0;
  virtual HRESULT get_OfstA(int16_t* result) = 0;
  virtual HRESULT get_GainA(int16_t* result) = 0;
  virtual HRESULT get_OfstOvp(double* result) = 0;
  virtual HRESULT get_GainOvp(double* result) = 0;
};

struct IDevice : IDispatch {
  COM_INTERFACE(IDevice, IDispatch, "{4D0CE8B2-6D63-11D2-AC71-0080ADB715F2}");
  virtual HRESULT get_Name(std::string* result) = 0;
  // Stores the name as given (no case change).
  virtual HRESULT put_Name(const std::string& name) = 0;
  virtual HRESULT get_Slots(IDispatch** result) = 0;
};

struct ISlot : IDispatch {
  COM_INTERFACE(ISlot, IDispatch, "{99D1DED3-6D6D-11D2-AC72-0080ADB715F2}");
  virtual HRESULT get_Location(int16_t* result) = 0;
  virtual HRESULT get_Tracks(IDispatch** result) = 0;
  // S_FALSE with null when the slot has no module type.
  virtual HRESULT get_ModuleType(IDispatch** result) = 0;
  virtual HRESULT ReplaceModuleType(int16_t moduleId, IDispatch** result) = 0;
  // Channel 1-4; the track now on the channel, S_FALSE with null when it is empty.
  virtual HRESULT ReplaceTrack(int16_t channel, int16_t trackId, IDispatch** result) = 0;
};

// ---------------------------------------------------------------- dispatch tables

inline const com::DispatchTable& DispatchTableOf(IZelBase*) {
  static const com::DispatchTable table = com::DispatchTable::Build<IZelBase>({
      com::Get(dispid::ZelBase::ModuleTypes, "ModuleTypes", &IZelBase::get_ModuleTypes),
      com::Get(dispid::ZelBase::SeriesTypes, "SeriesTypes", &IZelBase::get_SeriesTypes),
      com::Get(dispid::ZelBase::AllTracks, "AllTracks", &IZelBase::get_AllTracks),
      com::Get(dispid::ZelBase::Devices, "Devices", &IZelBase::get_Devices),
      com::Method(dispid::ZelBase::Initialize, "Initialize", &IZelBase::Initialize),
      com::Method(dispid::ZelBase::GetModuleTypeFromId, "GetModuleTypeFromId", &IZelBase::GetModuleTypeFromId),
      com::Method(dispid::ZelBase::GetTrackFromId, "GetTrackFromId", &IZelBase::GetTrackFromId),
  });
  return table;
}

namespace detail {
template <class I>
com::DispatchTable CollectionTable() {
  return com::DispatchTable::Build<I>({
      com::Get(dispid::Collection::Item, "Item", &I::get_Item),
      com::Get(dispid::Collection::NewEnum, "_NewEnum", &I::get__NewEnum),
      com::Get(dispid::Collection::Count, "Count", &I::get_Count),
  });
}
}  // namespace detail

inline const com::DispatchTable& DispatchTableOf(IModuleTypes*) {
  static const com::DispatchTable table = detail::CollectionTable<IModuleTypes>();
  return table;
}
inline const com::DispatchTable& DispatchTableOf(ISeriesTypes*) {
  static const com::DispatchTable table = detail::CollectionTable<ISeriesTypes>();
  return table;
}
inline const com::DispatchTable& DispatchTableOf(ITracks*) {
  static const com::DispatchTable table = detail::CollectionTable<ITracks>();
  return table;
}
inline const com::DispatchTable& DispatchTableOf(ISlots*) {
  static const com::DispatchTable table = detail::CollectionTable<ISlots>();
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IDevices*) {
  static const com::DispatchTable table = com::DispatchTable::Build<IDevices>({
      com::Get(dispid::Devices::Item, "Item", &IDevices::get_Item),
      com::Get(dispid::Devices::NewEnum, "_NewEnum", &IDevices::get__NewEnum),
      com::Get(dispid::Devices::Count, "Count", &IDevices::get_Count),
      com::Method(dispid::Devices::Add, "Add", &IDevices::Add),
      com::Method(dispid::Devices::Remove, "Remove", &IDevices::Remove),
      com::Method(dispid::Devices::RemoveAll, "RemoveAll", &IDevices::RemoveAll),
      com::Method(dispid::Devices::Load, "Load", &IDevices::Load),
      com::Method(dispid::Devices::Save, "Save", &IDevices::Save),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IModuleType*) {
  static const com::DispatchTable table = com::DispatchTable::Build<IModuleType>({
      com::Get(dispid::ModuleType::Name, "Name", &IModuleType::get_Name),
      com::Get(dispid::ModuleType::Id, "Id", &IModuleType::get_Id),
      com::Get(dispid::ModuleType::Subnet, "Subnet", &IModuleType::get_Subnet),
      com::Get(dispid::ModuleType::NumChannel, "NumChannel", &IModuleType::get_NumChannel),
      com::Get(dispid::ModuleType::Tracks, "Tracks", &IModuleType::get_Tracks),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(ISeriesType*) {
  static const com::DispatchTable table = com::DispatchTable::Build<ISeriesType>({
      com::Get(dispid::SeriesType::Name, "Name", &ISeriesType::get_Name),
      com::Get(dispid::SeriesType::Tracks, "Tracks", &ISeriesType::get_Tracks),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(ITrack*) {
  static const com::DispatchTable table = com::DispatchTable::Build<ITrack>({
      com::Get(dispid::Track::Name, "Name", &ITrack::get_Name),
      com::Get(dispid::Track::Id, "Id", &ITrack::get_Id),
      com::Get(dispid::Track::ModelInfo, "ModelInfo", &ITrack::get_ModelInfo),
      com::Get(dispid::Track::MaxV, "MaxV", &ITrack::get_MaxV),
      com::Get(dispid::Track::LimitV, "LimitV", &ITrack::get_LimitV),
      com::Get(dispid::Track::FormatV, "FormatV", &ITrack::get_FormatV),
      com::Get(dispid::Track::OfstV, "OfstV", &ITrack::get_OfstV),
      com::Get(dispid::Track::GainV, "GainV", &ITrack::get_GainV),
      com::Get(dispid::Track::MaxA, "MaxA", &ITrack::get_MaxA),
      com::Get(dispid::Track::LimitA, "LimitA", &ITrack::get_LimitA),
      com::Get(dispid::Track::FormatA, "FormatA", &ITrack::get_FormatA),
      com::Get(dispid::Track::OfstA, "OfstA", &ITrack::get_OfstA),
      com::Get(dispid::Track::GainA, "GainA", &ITrack::get_GainA),
      com::Get(dispid::Track::OfstOvp, "OfstOvp", &ITrack::get_OfstOvp),
      com::Get(dispid::Track::GainOvp, "GainOvp", &ITrack::get_GainOvp),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(IDevice*) {
  static const com::DispatchTable table = com::DispatchTable::Build<IDevice>({
      com::Get(dispid::Device::Name, "Name", &IDevice::get_Name),
      com::Put(dispid::Device::Name, "Name", &IDevice::put_Name),
      com::Get(dispid::Device::Slots, "Slots", &IDevice::get_Slots),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(ISlot*) {
  static const com::DispatchTable table = com::DispatchTable::Build<ISlot>({
      com::Get(dispid::Slot::Location, "Location", &ISlot::get_Location),
      com::Get(dispid::Slot::Tracks, "Tracks", &ISlot::get_Tracks),
      com::Get(dispid::Slot::ModuleType, "ModuleType", &ISlot::get_ModuleType),
      com::Method(dispid::Slot::ReplaceModuleType, "ReplaceModuleType", &ISlot::ReplaceModuleType),
      com::Method(dispid::Slot::ReplaceTrack, "ReplaceTrack", &ISlot::ReplaceTrack),
  });
  return table;
}

}  // namespace zelbase
