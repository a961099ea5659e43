/*
 * Declares what a client needs in order to use the Rmc7300 control: its fixed identities (library,
 * classes, ProgIDs), the numbered error messages and the HRESULTs built from them, the DISPIDs,
 * and the abstract dual interfaces. The object model runs from IRmc7300 through get_Modules to
 * IModules and IModule, and through IModule::get_Supplies to ISupplies and ISupply, each handed
 * back as IDispatch. For late-bound callers, each interface has a DispatchTableOf overload, picked
 * by the pointer type passed, that maps every DISPID and name to the member function to call; each
 * table is built on its first use and then reused.
 */
#pragma once
// The type library of the Rmc7300 controller control: interfaces with their
// IIDs, the class identifiers and ProgIDs, the DISPIDs and the dispatch tables
// of the dual interfaces, and the event interface. Clients include this header
// and create the control through the COM runtime; they do not link the control.
//
// Every member returns an HRESULT; a result comes back through the last
// parameter. Failures of members that talk to the controller are
// 0x800A0000 + message number with the message text (naming the VISA
// resource) as the error description; bad arguments give E_INVALIDARG.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/dispatch.h"
#include "com/types.h"
#include "com/unknown.h"
#include "com/variant.h"

namespace rmc7300 {

// ---------------------------------------------------------------- identities

inline constexpr GUID LIBID_RMC7300Lib = com::GuidFromText("{E9AAB8C4-7789-11D2-BFB1-00C04F7A87CB}");
// Major and minor version of the type library named by LIBID_RMC7300Lib; a lookup of the library
// by LIBID and version takes the two together.
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

// The six CLSIDs differ from each other, and from the LIBID and IIDs, only in the last digits of
// the first group (D1, D4, D6, D8, DA, DC here), so check any edit digit by digit.
inline constexpr CLSID CLSID_Rmc7300 = com::GuidFromText("{E9AAB8D1-7789-11D2-BFB1-00C04F7A87CB}");
inline constexpr CLSID CLSID_Modules = com::GuidFromText("{E9AAB8D4-7789-11D2-BFB1-00C04F7A87CB}");
inline constexpr CLSID CLSID_Module = com::GuidFromText("{E9AAB8D6-7789-11D2-BFB1-00C04F7A87CB}");
inline constexpr CLSID CLSID_Supplies = com::GuidFromText("{E9AAB8D8-7789-11D2-BFB1-00C04F7A87CB}");
inline constexpr CLSID CLSID_Supply = com::GuidFromText("{E9AAB8DA-7789-11D2-BFB1-00C04F7A87CB}");
inline constexpr CLSID CLSID_PropPage = com::GuidFromText("{E9AAB8DC-7789-11D2-BFB1-00C04F7A87CB}");

// Names a client may pass to the COM runtime instead of CLSID_Rmc7300; the second adds the ".1"
// version suffix, and no other class here has a ProgID.
inline constexpr std::string_view kProgIdRmc7300 = "Rmc7300.Rmc7300";
inline constexpr std::string_view kProgIdRmc7300Versioned = "Rmc7300.Rmc7300.1";

// Message numbers of the control's errors (HRESULT 0x800A0000 + number).
inline constexpr uint32_t kMsgOpenFailed = 1220;      // "Unable to open instrument in device %s."
inline constexpr uint32_t kMsgDifferentModel = 1223;  // "Different model access in device %s."
inline constexpr uint32_t kMsgPollFailed = 1226;      // "Error polling instrument in device %s."
inline constexpr uint32_t kMsgWriteFailed = 1230;     // "Error writing to instrument in device %s."
inline constexpr uint32_t kMsgReadFailed = 1231;      // "Error reading from instrument in device %s."
inline constexpr uint32_t kMsgNotInitialized = 1232;  // "Instrument not initialized in device %s."
inline constexpr uint32_t kMsgBadResponse = 1236;     // "Error interpreting instrument response in device %s."
// These two messages carry no %s, so unlike the 12xx messages above their description names no
// resource.
inline constexpr uint32_t kMsgNoSupply = 1310;        // "Power supply does not exist."
inline constexpr uint32_t kMsgNotUsable = 1311;       // "This property can not be used."

// The bitwise OR into 0x800A0000 equals addition for any number below 0x10000. Example:
// kMsgReadFailed 1231 = 0x4CF gives 0x800A04CF, the HRESULT a client sees.
constexpr HRESULT HresultOfMessage(uint32_t number) { return static_cast<HRESULT>(0x800A0000u | number); }

// Special value that puts Connect into configuration mode: modules count as
// identified and read nothing from their boards.
inline constexpr int16_t kConfigurationMode = 3169;

// Status-byte bits.
inline constexpr int16_t kStbAssignComplete = 0x10;
// Bits of the byte returned by get_Stb and sent with the SRQ event; test them with &, e.g. (stb &
// kStbRequestService) != 0.
inline constexpr int16_t kStbRequestService = 0x40;

// ---------------------------------------------------------------- DISPIDs

namespace dispid {
namespace Rmc7300 {
// The get and put of one property share a DISPID (SRQUnmask, SRQInterval, SRQEnabled). AboutBox
// takes the standard DISPID_ABOUTBOX, and no member uses 18 or 23 to 30, so a new member needs a
// number not used in this list.
inline constexpr DISPID Vender = 1, LegalModelName = 2, Version = 3, hGpib = 4, Err = 5, Stb = 6, SRQUnmask = 7,
                        SRQInterval = 8, SRQEnabled = 9, Modules = 10, Connect = 11, Disconnect = 12,
                        Initialize = 13, SetString = 14, GetString = 15, ClearRegs = 16, Special = 17,
                        AboutBox = DISPID_ABOUTBOX, AllOutput = 19, AllVoltage = 20, AllCurrent = 21, Shutdown = 22,
                        hVisa = 31, hVisaRM = 32, ErrVisa = 33;
}
namespace Rmc7300Events {
// The DISPID that sinks must handle; each dispatch interface numbers its own members, so this 1 is
// unrelated to Vender's 1.
inline constexpr DISPID SRQ = 1;
}
// Modules and Supplies.
namespace Collection {
// Serves both IModules and ISupplies. Item on DISPID_VALUE makes it the default member, so a
// script can write Modules(3) for Modules.Item(3), and _NewEnum on DISPID_NEWENUM is what lets For
// Each walk the collection.
inline constexpr DISPID Item = DISPID_VALUE, NewEnum = DISPID_NEWENUM, Count = 1;
}
namespace Module {
// ModuleName, and ModelName below, take DISPID 0, which is DISPID_VALUE, so each is the default
// member of its object.
inline constexpr DISPID ModuleName = 0, ModuleId = 1, EepData = 2, Adc = 3, Dac = 4, Supplies = 5, Assign = 6,
                        SetLonMessage = 7, GetLonMessage = 8, DacIntroduce = 9, Disconnect = 10;
}
namespace Supply {
inline constexpr DISPID ModelName = 0, ModelId = 1, MaxVoltage = 2, MaxCurrent = 3, Voltage = 4, Current = 5,
                        DigitalOut = 6, Output = 7, MonVoltage = 8, MonCurrent = 9, DigitalIn = 10, Status = 11,
                        Ovp = 12, Uvp = 13, PowerOff = 14, Funmask = 15, Fau = 16, Remote = 17, Mode = 18, Load = 19,
                        Ocp = 20, Tag = 21;
}
}  // namespace dispid

// ---------------------------------------------------------------- interfaces

struct IRmc7300 : IDispatch {
  // Early-bound callers reach these members through the vtable; late-bound ones reach the same
  // functions through DispatchTableOf(IRmc7300*).
  COM_INTERFACE(IRmc7300, IDispatch, "{E9AAB8D0-7789-11D2-BFB1-00C04F7A87CB}");
  virtual HRESULT get_Vender(std::string* result) = 0;          // "VANDREL"
  virtual HRESULT get_LegalModelName(std::string* result) = 0;  // model field of the identification
  // Example: firmware 2.5 reads as 2 * 256 + 5 = 517; split it with value / 256 and value % 256.
  virtual HRESULT get_Version(int16_t* result) = 0;             // firmware: major * 256 + minor
  virtual HRESULT get_hGpib(int32_t* result) = 0;               // as hVisa
  virtual HRESULT get_Err(int16_t* result) = 0;                 // error register
  virtual HRESULT get_Stb(int16_t* result) = 0;                 // status byte
  virtual HRESULT get_SRQUnmask(int16_t* result) = 0;
  virtual HRESULT put_SRQUnmask(int16_t value) = 0;
  virtual HRESULT get_SRQInterval(int16_t* result) = 0;
  virtual HRESULT put_SRQInterval(int16_t value) = 0;
  virtual HRESULT get_SRQEnabled(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_SRQEnabled(VARIANT_BOOL value) = 0;
  // Index left out: the Modules collection; else module Index (1-36).
  virtual HRESULT get_Modules(const com::Variant& index, IDispatch** result) = 0;
  // devName is the resource to open; a failed open reports kMsgOpenFailed with that name in its
  // text.
  virtual HRESULT Connect(const std::string& devName) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT Initialize() = 0;
  virtual HRESULT SetString(const std::string& strWrt) = 0;  // raw command, sent upper-cased
  virtual HRESULT GetString(std::string* pstrRd) = 0;        // one raw reply, unchanged
  virtual HRESULT ClearRegs() = 0;
  // Write-only: the table registers a Put and no Get. kConfigurationMode is the value described
  // above.
  virtual HRESULT put_Special(int16_t value) = 0;
  virtual HRESULT AboutBox() = 0;
  // Indexed write-only properties: the first parameter is the property's index argument in the
  // dispatch call, and the second is the value assigned.
  virtual HRESULT put_AllOutput(int16_t index, VARIANT_BOOL value) = 0;
  virtual HRESULT put_AllVoltage(int16_t index, double value) = 0;
  virtual HRESULT put_AllCurrent(int16_t index, double value) = 0;
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT get_hVisa(int32_t* result) = 0;    // VISA session handle, -1 when none
  virtual HRESULT get_hVisaRM(int32_t* result) = 0;  // the process's default resource manager
  virtual HRESULT get_ErrVisa(int32_t* result) = 0;  // last VISA status of the session
};

// The control's outgoing (event) interface; dispatch only: sinks receive SRQ
// as Invoke(dispid::Rmc7300Events::SRQ, DISPATCH_METHOD, {VT_I2 status byte}).
struct _IRmc7300Events : IDispatch {
  // Declares no members of its own: a sink implements plain IDispatch and tells events apart by
  // DISPID alone.
  COM_INTERFACE(_IRmc7300Events, IDispatch, "{E9AAB8D2-7789-11D2-BFB1-00C04F7A87CB}");
};

struct IModules : IDispatch {
  COM_INTERFACE(IModules, IDispatch, "{E9AAB8D3-7789-11D2-BFB1-00C04F7A87CB}");
  virtual HRESULT get_Count(int32_t* result) = 0;  // always 36
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Item(int32_t index, IDispatch** result) = 0;  // 1-36
};

// A module of the controller; its supplies come from get_Supplies, which takes a Variant index
// just as IRmc7300::get_Modules does.
struct IModule : IDispatch {
  COM_INTERFACE(IModule, IDispatch, "{E9AAB8D5-7789-11D2-BFB1-00C04F7A87CB}");
  virtual HRESULT get_ModuleName(std::string* result) = 0;
  virtual HRESULT get_ModuleId(int16_t* result) = 0;
  // EepData, Adc and Dac are indexed by their int16_t argument; the table below registers only a
  // Get for Adc and only a Put for Dac, making one read-only and the other write-only.
  virtual HRESULT get_EepData(int16_t index, int32_t* result) = 0;
  virtual HRESULT put_EepData(int16_t index, int32_t value) = 0;
  virtual HRESULT get_Adc(int16_t index, int32_t* result) = 0;
  virtual HRESULT put_Dac(int16_t index, int32_t value) = 0;
  virtual HRESULT get_Supplies(const com::Variant& index, IDispatch** result) = 0;
  virtual HRESULT Assign() = 0;
  virtual HRESULT SetLonMessage(const std::string& strWrt) = 0;
  virtual HRESULT GetLonMessage(const std::string& strMsg, std::string* pstrRd) = 0;
  virtual HRESULT DacIntroduce() = 0;
  virtual HRESULT Disconnect(int16_t index) = 0;
};

struct ISupplies : IDispatch {
  COM_INTERFACE(ISupplies, IDispatch, "{E9AAB8D7-7789-11D2-BFB1-00C04F7A87CB}");
  virtual HRESULT get_Count(int32_t* result) = 0;  // always 4
  virtual HRESULT get__NewEnum(IUnknown** result) = 0;
  virtual HRESULT get_Item(int32_t index, IDispatch** result) = 0;  // 1-4
};

// By the table below, DigitalOut is write-only and ModelName, ModelId, MaxVoltage, MaxCurrent,
// MonVoltage, MonCurrent, DigitalIn, Status and Fau are read-only; ModelName is the default
// member.
struct ISupply : IDispatch {
  COM_INTERFACE(ISupply, IDispatch, "{E9AAB8D9-7789-11D2-BFB1-00C04F7A87CB}");
  virtual HRESULT get_ModelName(std::string* result) = 0;
  virtual HRESULT get_ModelId(int16_t* result) = 0;
  virtual HRESULT get_MaxVoltage(double* result) = 0;
  virtual HRESULT get_MaxCurrent(double* result) = 0;
  virtual HRESULT get_Voltage(double* result) = 0;
  virtual HRESULT put_Voltage(double value) = 0;
  virtual HRESULT get_Current(double* result) = 0;
  virtual HRESULT put_Current(double value) = 0;
  virtual HRESULT put_DigitalOut(int16_t value) = 0;
  virtual HRESULT get_Output(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Output(VARIANT_BOOL value) = 0;
  virtual HRESULT get_MonVoltage(double* result) = 0;
  virtual HRESULT get_MonCurrent(double* result) = 0;
  virtual HRESULT get_DigitalIn(int16_t* result) = 0;
  virtual HRESULT get_Status(int16_t* result) = 0;
  virtual HRESULT get_Ovp(double* result) = 0;
  virtual HRESULT put_Ovp(double value) = 0;
  virtual HRESULT get_Uvp(double* result) = 0;
  virtual HRESULT put_Uvp(double value) = 0;
  virtual HRESULT PowerOff() = 0;
  virtual HRESULT get_Funmask(int16_t* result) = 0;
  virtual HRESULT put_Funmask(int16_t value) = 0;
  virtual HRESULT get_Fau(int16_t* result) = 0;
  virtual HRESULT get_Remote(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Remote(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Mode(int16_t* result) = 0;
  virtual HRESULT put_Mode(int16_t value) = 0;
  virtual HRESULT get_Load(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Load(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Ocp(double* result) = 0;
  virtual HRESULT put_Ocp(double value) = 0;
  // Tag is the only property of ISupply typed as a Variant.
  virtual HRESULT get_Tag(com::Variant* result) = 0;
  virtual HRESULT put_Tag(const com::Variant& value) = 0;
};

// ---------------------------------------------------------------- dispatch tables

inline const com::DispatchTable& DispatchTableOf(IRmc7300*) {
  namespace d = dispid::Rmc7300;
  // Function-local static: built once, on the first call, with thread-safe initialization, and
  // returned by reference for the life of the process. Each Get, Put or Method entry pairs a
  // DISPID and its name with a member function; a Get and a Put may share a DISPID because the
  // invoke kind tells them apart.
  static const com::DispatchTable table = com::DispatchTable::Build<IRmc7300>({
      com::Get(d::Vender, "Vender", &IRmc7300::get_Vender),
      com::Get(d::LegalModelName, "LegalModelName", &IRmc7300::get_LegalModelName),
      com::Get(d::Version, "Version", &IRmc7300::get_Version),
      com::Get(d::hGpib, "hGpib", &IRmc7300::get_hGpib),
      com::Get(d::Err, "Err", &IRmc7300::get_Err),
      com::Get(d::Stb, "Stb", &IRmc7300::get_Stb),
      com::Get(d::SRQUnmask, "SRQUnmask", &IRmc7300::get_SRQUnmask),
      com::Put(d::SRQUnmask, "SRQUnmask", &IRmc7300::put_SRQUnmask),
      com::Get(d::SRQInterval, "SRQInterval", &IRmc7300::get_SRQInterval),
      com::Put(d::SRQInterval, "SRQInterval", &IRmc7300::put_SRQInterval),
      com::Get(d::SRQEnabled, "SRQEnabled", &IRmc7300::get_SRQEnabled),
      com::Put(d::SRQEnabled, "SRQEnabled", &IRmc7300::put_SRQEnabled),
      com::Get(d::Modules, "Modules", &IRmc7300::get_Modules),
      com::Method(d::Connect, "Connect", &IRmc7300::Connect),
      com::Method(d::Disconnect, "Disconnect", &IRmc7300::Disconnect),
      com::Method(d::Initialize, "Initialize", &IRmc7300::Initialize),
      com::Method(d::SetString, "SetString", &IRmc7300::SetString),
      com::Method(d::GetString, "GetString", &IRmc7300::GetString),
      com::Method(d::ClearRegs, "ClearRegs", &IRmc7300::ClearRegs),
      com::Put(d::Special, "Special", &IRmc7300::put_Special),
      com::Method(d::AboutBox, "AboutBox", &IRmc7300::AboutBox),
      com::Put(d::AllOutput, "AllOutput", &IRmc7300::put_AllOutput),
      com::Put(d::AllVoltage, "AllVoltage", &IRmc7300::put_AllVoltage),
      com::Put(d::AllCurrent, "AllCurrent", &IRmc7300::put_AllCurrent),
      com::Method(d::Shutdown, "Shutdown", &IRmc7300::Shutdown),
      com::Get(d::hVisa, "hVisa", &IRmc7300::get_hVisa),
      com::Get(d::hVisaRM, "hVisaRM", &IRmc7300::get_hVisaRM),
      com::Get(d::ErrVisa, "ErrVisa", &IRmc7300::get_ErrVisa),
  });
  return table;
}

namespace detail {
// Builds the three-member table that both collections share. It returns by value, so each overload
// below keeps its own static table.
template <class I>
com::DispatchTable CollectionTable() {
  return com::DispatchTable::Build<I>({
      com::Get(dispid::Collection::Count, "Count", &I::get_Count),
      com::Get(dispid::Collection::NewEnum, "_NewEnum", &I::get__NewEnum),
      com::Get(dispid::Collection::Item, "Item", &I::get_Item),
  });
}
}  // namespace detail

// The overload is chosen by the static type of the pointer argument, which may be null, e.g.
// DispatchTableOf(static_cast<IModules*>(nullptr)).
inline const com::DispatchTable& DispatchTableOf(IModules*) {
  static const com::DispatchTable table = detail::CollectionTable<IModules>();
  return table;
}

inline const com::DispatchTable& DispatchTableOf(ISupplies*) {
  static const com::DispatchTable table = detail::CollectionTable<ISupplies>();
  return table;
}

// EepData appears twice, once as Get and once as Put, on one DISPID; Adc and Dac appear once each.
inline const com::DispatchTable& DispatchTableOf(IModule*) {
  namespace d = dispid::Module;
  static const com::DispatchTable table = com::DispatchTable::Build<IModule>({
      com::Get(d::ModuleName, "ModuleName", &IModule::get_ModuleName),
      com::Get(d::ModuleId, "ModuleId", &IModule::get_ModuleId),
      com::Get(d::EepData, "EepData", &IModule::get_EepData),
      com::Put(d::EepData, "EepData", &IModule::put_EepData),
      com::Get(d::Adc, "Adc", &IModule::get_Adc),
      com::Put(d::Dac, "Dac", &IModule::put_Dac),
      com::Get(d::Supplies, "Supplies", &IModule::get_Supplies),
      com::Method(d::Assign, "Assign", &IModule::Assign),
      com::Method(d::SetLonMessage, "SetLonMessage", &IModule::SetLonMessage),
      com::Method(d::GetLonMessage, "GetLonMessage", &IModule::GetLonMessage),
      com::Method(d::DacIntroduce, "DacIntroduce", &IModule::DacIntroduce),
      com::Method(d::Disconnect, "Disconnect", &IModule::Disconnect),
  });
  return table;
}

inline const com::DispatchTable& DispatchTableOf(ISupply*) {
  namespace d = dispid::Supply;
  // A member added to ISupply reaches late-bound callers only once it also gets an entry here.
  static const com::DispatchTable table = com::DispatchTable::Build<ISupply>({
      com::Get(d::ModelName, "ModelName", &ISupply::get_ModelName),
      com::Get(d::ModelId, "ModelId", &ISupply::get_ModelId),
      com::Get(d::MaxVoltage, "MaxVoltage", &ISupply::get_MaxVoltage),
      com::Get(d::MaxCurrent, "MaxCurrent", &ISupply::get_MaxCurrent),
      com::Get(d::Voltage, "Voltage", &ISupply::get_Voltage),
      com::Put(d::Voltage, "Voltage", &ISupply::put_Voltage),
      com::Get(d::Current, "Current", &ISupply::get_Current),
      com::Put(d::Current, "Current", &ISupply::put_Current),
      com::Put(d::DigitalOut, "DigitalOut", &ISupply::put_DigitalOut),
      com::Get(d::Output, "Output", &ISupply::get_Output),
      com::Put(d::Output, "Output", &ISupply::put_Output),
      com::Get(d::MonVoltage, "MonVoltage", &ISupply::get_MonVoltage),
      com::Get(d::MonCurrent, "MonCurrent", &ISupply::get_MonCurrent),
      com::Get(d::DigitalIn, "DigitalIn", &ISupply::get_DigitalIn),
      com::Get(d::Status, "Status", &ISupply::get_Status),
      com::Get(d::Ovp, "Ovp", &ISupply::get_Ovp),
      com::Put(d::Ovp, "Ovp", &ISupply::put_Ovp),
      com::Get(d::Uvp, "Uvp", &ISupply::get_Uvp),
      com::Put(d::Uvp, "Uvp", &ISupply::put_Uvp),
      com::Method(d::PowerOff, "PowerOff", &ISupply::PowerOff),
      com::Get(d::Funmask, "Funmask", &ISupply::get_Funmask),
      com::Put(d::Funmask, "Funmask", &ISupply::put_Funmask),
      com::Get(d::Fau, "Fau", &ISupply::get_Fau),
      com::Get(d::Remote, "Remote", &ISupply::get_Remote),
      com::Put(d::Remote, "Remote", &ISupply::put_Remote),
      com::Get(d::Mode, "Mode", &ISupply::get_Mode),
      com::Put(d::Mode, "Mode", &ISupply::put_Mode),
      com::Get(d::Load, "Load", &ISupply::get_Load),
      com::Put(d::Load, "Load", &ISupply::put_Load),
      com::Get(d::Ocp, "Ocp", &ISupply::get_Ocp),
      com::Put(d::Ocp, "Ocp", &ISupply::put_Ocp),
      com::Get(d::Tag, "Tag", &ISupply::get_Tag),
      com::Put(d::Tag, "Tag", &ISupply::put_Tag),
  });
  return table;
}

}  // namespace rmc7300
