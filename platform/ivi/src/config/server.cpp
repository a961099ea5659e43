// The configuration server as a COM server: its creatable classes (the store
// and every kind of item, so that clients can make new entries by ProgID), its
// type library and the exported entry points.
#include <string>

#include "com/server.h"
#include "items.h"
#include "store.h"

namespace ivi::config {
namespace {

// Registered for both threading models: every object guards its own state.
template <class T>
void AddClass(const char* name, const CLSID& clsid) {
  const std::string text = name;
  com::ThisModule().AddClass(
      clsid, &com::CreateClassFactory<T>,
      com::ClassRegistryScript({"IviConfigServer." + text, clsid, text + " Class", "Both", LIBID_IviConfigServerLib}));
}

bool RegisterWithModule() {
  AddClass<CIviConfigStore>("IviConfigStore", CLSID_IviConfigStore);
  AddClass<CSoftwareModule>("IviSoftwareModule", CLSID_IviSoftwareModule);
  AddClass<CPhysicalName>("IviPhysicalName", CLSID_IviPhysicalName);
  AddClass<CPhysicalRange>("IviPhysicalRange", CLSID_IviPhysicalRange);
  AddClass<CPublishedAPI>("IviPublishedAPI", CLSID_IviPublishedAPI);
  AddClass<CHardwareAsset>("IviHardwareAsset", CLSID_IviHardwareAsset);
  AddClass<CDriverSession>("IviDriverSession", CLSID_IviDriverSession);
  AddClass<CLogicalName>("IviLogicalName", CLSID_IviLogicalName);
  AddClass<CVirtualName>("IviVirtualName", CLSID_IviVirtualName);
  AddClass<CVirtualRange>("IviVirtualRange", CLSID_IviVirtualRange);
  com::ThisModule().SetTypeLib({
      LIBID_IviConfigServerLib,
      kTypeLibMajor,
      kTypeLibMinor,
      "IviConfigServer 1.0 Type Library",
      {},
      {
          {IIviConfigStore::kIid, "IIviConfigStore"},
          {IIviSoftwareModule::kIid, "IIviSoftwareModule"},
          {IIviPhysicalName::kIid, "IIviPhysicalName"},
          {IIviPhysicalRange::kIid, "IIviPhysicalRange"},
          {IIviPublishedAPI::kIid, "IIviPublishedAPI"},
          {IIviHardwareAsset::kIid, "IIviHardwareAsset"},
          {IIviDriverSession::kIid, "IIviDriverSession"},
          {IIviLogicalName::kIid, "IIviLogicalName"},
          {IIviVirtualName::kIid, "IIviVirtualName"},
          {IIviVirtualRange::kIid, "IIviVirtualRange"},
          {IIviSoftwareModuleCollection::kIid, "IIviSoftwareModuleCollection"},
          {IIviPhysicalNameCollection::kIid, "IIviPhysicalNameCollection"},
          {IIviPhysicalRangeCollection::kIid, "IIviPhysicalRangeCollection"},
          {IIviPublishedAPICollection::kIid, "IIviPublishedAPICollection"},
          {IIviHardwareAssetCollection::kIid, "IIviHardwareAssetCollection"},
          {IIviDriverSessionCollection::kIid, "IIviDriverSessionCollection"},
          {IIviLogicalNameCollection::kIid, "IIviLogicalNameCollection"},
          {IIviVirtualNameCollection::kIid, "IIviVirtualNameCollection"},
          {IIviVirtualRangeCollection::kIid, "IIviVirtualRangeCollection"},
      },
  });
  return true;
}

[[maybe_unused]] const bool registeredWithModule = RegisterWithModule();

}  // namespace
}  // namespace ivi::config

COM_SERVER_EXPORTS()
