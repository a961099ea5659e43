// The library's server side: its eleven registered classes (clients create
// only ZelBase), its type library and its exported entry points.
#include <string>

#include "com/server.h"
#include "version.h"
#include "zelbase.h"
#include "zelbase/zelbase_tlb.h"

namespace zelbase {
namespace {

// ProgID "ZelBase.<name>", apartment-threaded, in the library's type library.
std::string Script(const char* name, const CLSID& clsid) {
  const std::string text = name;
  return com::ClassRegistryScript({"ZelBase." + text, clsid, text + " Class", "Apartment", LIBID_ZELBASELib});
}

// Clients create only ZelBase; the library makes the others itself.
COM_OBJECT_ENTRY(CLSID_ZelBase, CZelBase, Script("ZelBase", CLSID_ZelBase));
COM_NONCREATABLE_ENTRY(CLSID_ModuleTypes, Script("ModuleTypes", CLSID_ModuleTypes));
COM_NONCREATABLE_ENTRY(CLSID_ModuleType, Script("ModuleType", CLSID_ModuleType));
COM_NONCREATABLE_ENTRY(CLSID_SeriesTypes, Script("SeriesTypes", CLSID_SeriesTypes));
COM_NONCREATABLE_ENTRY(CLSID_SeriesType, Script("SeriesType", CLSID_SeriesType));
COM_NONCREATABLE_ENTRY(CLSID_Tracks, Script("Tracks", CLSID_Tracks));
COM_NONCREATABLE_ENTRY(CLSID_Track, Script("Track", CLSID_Track));
COM_NONCREATABLE_ENTRY(CLSID_Devices, Script("Devices", CLSID_Devices));
COM_NONCREATABLE_ENTRY(CLSID_Device, Script("Device", CLSID_Device));
COM_NONCREATABLE_ENTRY(CLSID_Slots, Script("Slots", CLSID_Slots));
COM_NONCREATABLE_ENTRY(CLSID_Slot, Script("Slot", CLSID_Slot));

COM_TYPE_LIBRARY({
    LIBID_ZELBASELib,
    kTypeLibMajor,
    kTypeLibMinor,
    "ZelBase 1.0 Type Library",
    {},
    {
        {IZelBase::kIid, "IZelBase"},
        {IModuleTypes::kIid, "IModuleTypes"},
        {IModuleType::kIid, "IModuleType"},
        {ISeriesTypes::kIid, "ISeriesTypes"},
        {ISeriesType::kIid, "ISeriesType"},
        {ITracks::kIid, "ITracks"},
        {ITrack::kIid, "ITrack"},
        {IDevices::kIid, "IDevices"},
        {IDevice::kIid, "IDevice"},
        {ISlots::kIid, "ISlots"},
        {ISlot::kIid, "ISlot"},
    },
});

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
