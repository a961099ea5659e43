// The library's server side: its eleven registered classes (clients create
// only ZelBase), its type library and its exported entry points.
#include <array>
#include <string>

#include "com/server.h"
#include "version.h"
#include "zelbase.h"
#include "zelbase/zelbase_tlb.h"

namespace zelbase {
namespace {

struct RegisteredClass {
  const char* name;
  CLSID clsid;
  HRESULT (*createFactory)(const IID& iid, void** result);
};

// The classes that only the library itself makes have no class factory.
HRESULT NoClassFactory(const IID&, void** result) {
  if (result != nullptr) *result = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

const std::array<RegisteredClass, 11> kClasses = {{
    {"ZelBase", CLSID_ZelBase, &com::CreateClassFactory<CZelBase>},
    {"ModuleTypes", CLSID_ModuleTypes, &NoClassFactory},
    {"ModuleType", CLSID_ModuleType, &NoClassFactory},
    {"SeriesTypes", CLSID_SeriesTypes, &NoClassFactory},
    {"SeriesType", CLSID_SeriesType, &NoClassFactory},
    {"Tracks", CLSID_Tracks, &NoClassFactory},
    {"Track", CLSID_Track, &NoClassFactory},
    {"Devices", CLSID_Devices, &NoClassFactory},
    {"Device", CLSID_Device, &NoClassFactory},
    {"Slots", CLSID_Slots, &NoClassFactory},
    {"Slot", CLSID_Slot, &NoClassFactory},
}};

com::TypeLibInfo TypeLibrary() {
  com::TypeLibInfo lib;
  lib.libid = LIBID_ZELBASELib;
  lib.major = kTypeLibMajor;
  lib.minor = kTypeLibMinor;
  lib.description = "ZelBase 1.0 Type Library";
  lib.interfaces = {
      {IZelBase::kIid, "IZelBase"},         {IModuleTypes::kIid, "IModuleTypes"}, {IModuleType::kIid, "IModuleType"},
      {ISeriesTypes::kIid, "ISeriesTypes"}, {ISeriesType::kIid, "ISeriesType"},   {ITracks::kIid, "ITracks"},
      {ITrack::kIid, "ITrack"},             {IDevices::kIid, "IDevices"},         {IDevice::kIid, "IDevice"},
      {ISlots::kIid, "ISlots"},             {ISlot::kIid, "ISlot"},
  };
  return lib;
}

// Lists the classes and the type library with the module when the library loads.
bool RegisterWithModule() {
  for (const RegisteredClass& c : kClasses) {
    const std::string name = c.name;
    com::ThisModule().AddClass(
        c.clsid, c.createFactory,
        com::ClassRegistryScript({"ZelBase." + name, c.clsid, name + " Class", "Apartment", LIBID_ZELBASELib}));
  }
  com::ThisModule().SetTypeLib(TypeLibrary());
  return true;
}

[[maybe_unused]] const bool registeredWithModule = RegisterWithModule();

}  // namespace
}  // namespace zelbase

COM_SERVER_EXPORTS()

// The library's version: 1.1.0 on the Windows platform id, as its clients expect.
COM_EXPORT HRESULT DllGetVersion(DLLVERSIONINFO* info) {
  if (info == nullptr) return E_POINTER;
  if (info->cbSize < sizeof(DLLVERSIONINFO)) return S_FALSE;
  info->dwMajorVersion = zelbase::kVersionMajor;
  info->dwMinorVersion = zelbase::kVersionMinor;
  info->dwBuildNumber = zelbase::kVersionBuild;
  info->dwPlatformID = DLLVER_PLATFORM_WINDOWS;
  return S_OK;
}
