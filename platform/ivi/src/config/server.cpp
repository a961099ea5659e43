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
std::string Script(const char* name, const CLSID& clsid) {
  // Builds the registration for one class: ProgID IviConfigServer.<name>, description "<name>
  // Class", threading model Both, tied to this server's type library.
  const std::string text = name;
  return com::ClassRegistryScript({"IviConfigServer." + text, clsid, text + " Class", "Both", LIBID_IviConfigServerLib});
}

// Ten creatable classes: the store and the nine item kinds. No collection class is listed, so
// clients get collections only from the objects that own them.
COM_OBJECT_ENTRY(CLSID_IviConfigStore, CIviConfigStore, Script("IviConfigStore", CLSID_IviConfigStore));
COM_OBJECT_ENTRY(CLSID_IviSoftwareModule, CSoftwareModule, Script("IviSoftwareModule", CLSID_IviSoftwareModule));
COM_OBJECT_ENTRY(CLSID_IviPhysicalName, CPhysicalName, Script("IviPhysicalName", CLSID_IviPhysicalName));
COM_OBJECT_ENTRY(CLSID_IviPhysicalRange, CPhysicalRange, Script("IviPhysicalRange", CLSID_IviPhysicalRange));
COM_OBJECT_ENTRY(CLSID_IviPublishedAPI, CPublishedAPI, Script("IviPublishedAPI", CLSID_IviPublishedAPI));
COM_OBJECT_ENTRY(CLSID_IviHardwareAsset, CHardwareAsset, Script("IviHardwareAsset", CLSID_IviHardwareAsset));
COM_OBJECT_ENTRY(CLSID_IviDriverSession, CDriverSession, Script("IviDriverSession", CLSID_IviDriverSession));
COM_OBJECT_ENTRY(CLSID_IviLogicalName, CLogicalName, Script("IviLogicalName", CLSID_IviLogicalName));
COM_OBJECT_ENTRY(CLSID_IviVirtualName, CVirtualName, Script("IviVirtualName", CLSID_IviVirtualName));
COM_OBJECT_ENTRY(CLSID_IviVirtualRange, CVirtualRange, Script("IviVirtualRange", CLSID_IviVirtualRange));

// Describes the ten object interfaces and the nine collection interfaces, so automation clients
// can see the collections' types even though they cannot create them. The version comes from
// kTypeLibMajor and kTypeLibMinor.
COM_TYPE_LIBRARY({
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

}  // namespace
}  // namespace ivi::config

// Expands at global scope, outside both namespaces, to provide the server's exported entry points.
COM_SERVER_EXPORTS()
