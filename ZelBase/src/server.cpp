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

// The registry script of one class: its two ProgIDs and its CLSID key.
std::string RegistryScript(const RegisteredClass& c) {
  const std::string name = c.name;
  const std::string clsid = com::FormatGuid(c.clsid);
  const std::string progId = "ZelBase." + name;
  const std::string versioned = progId + ".1";
  const std::string description = name + " Class";
  return "HKCR\n{\n"
         "  " + versioned + " = s '" + description + "'\n  {\n"
         "    CLSID = s '" + clsid + "'\n  }\n"
         "  " + progId + " = s '" + description + "'\n  {\n"
         "    CLSID = s '" + clsid + "'\n"
         "    CurVer = s '" + versioned + "'\n  }\n"
         "  NoRemove CLSID\n  {\n"
         "    ForceRemove " + clsid + " = s '" + description + "'\n    {\n"
         "      ProgID = s '" + versioned + "'\n"
         "      VersionIndependentProgID = s '" + progId + "'\n"
         "      ForceRemove 'Programmable'\n"
         "      InprocServer32 = s '%MODULE%'\n      {\n"
         "        val ThreadingModel = s 'Apartment'\n      }\n"
         "      'TypeLib' = s '" + com::FormatGuid(LIBID_ZELBASELib) + "'\n"
         "    }\n  }\n}\n";
}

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
  static std::array<std::string, kClasses.size()> scripts;  // the entries keep views into these
  for (size_t i = 0; i < kClasses.size(); ++i) {
    scripts[i] = RegistryScript(kClasses[i]);
    com::ThisModule().AddClass({kClasses[i].clsid, kClasses[i].createFactory, scripts[i]});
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
