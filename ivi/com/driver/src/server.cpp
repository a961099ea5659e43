// The driver library as a COM server: the driver class with its registry
// script, the type library, and the exported entry points. The trigger class
// is made by the driver only and is not registered. Registration also enters
// the driver into the IVI configuration store and records its component
// category, help folder and lock policy; unregistration removes it from the
// store and deletes its scan logs.
#include <filesystem>
#include <string>

#include "com/server.h"
#include "driver.h"
#include "ivi_registration/store_registration.h"
#include "registration.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {
namespace {

const std::string kDriverScript = com::ClassRegistryScript(
    {kProgIdVandrel7300, CLSID_Vandrel7300, "Vandrel7300 Class", "Both", LIBID_Vandrel7300Lib},
    {
        .classDescription = "IVI Vandrel7300 Class",
        .implementedCategories = {registration::CATID_IviDriver, registration::CATID_IviDCPwr},
        .programmable = false,
    });

COM_OBJECT_ENTRY(CLSID_Vandrel7300, CVandrel7300, kDriverScript);

COM_TYPE_LIBRARY({
    LIBID_Vandrel7300Lib,
    kTypeLibMajor,
    kTypeLibMinor,
    "IVI Vandrel7300 1.0 Type Library",
    {},
    {
        {IVandrel7300::kIid, "IVandrel7300"},
        {IVandrel7300Outputs::kIid, "IVandrel7300Outputs"},
        {IVandrel7300Output::kIid, "IVandrel7300Output"},
        {IVandrel7300Trigger::kIid, "IVandrel7300Trigger"},
        {IVandrel7300NodeChecker::kIid, "IVandrel7300NodeChecker"},
    },
});

}  // namespace
}  // namespace vandrel7300

COM_SERVER_CLASS_EXPORTS()

// The class and type library first; a failure there ends registration. A store
// that cannot be updated is reported (message and E_FAIL) with the class left
// registered, as the configuration server may be installed later.
COM_EXPORT HRESULT DllRegisterServer() {
  using namespace vandrel7300;
  const HRESULT hr = com::ThisModule().RegisterServer();
  if (FAILED(hr)) return hr;
  const HRESULT store = ivi::registration::RegisterInConfigStore(ivi::registration::kVandrel7300Module);
  if (FAILED(store)) return store;
  registration::RegisterExtras();
  return S_OK;
}

// The category and the lock policy stay; the help folder goes with the type library.
COM_EXPORT HRESULT DllUnregisterServer() {
  using namespace vandrel7300;
  const HRESULT hr = com::ThisModule().UnregisterServer();
  if (FAILED(hr)) return hr;
  const HRESULT store = ivi::registration::UnregisterFromConfigStore(ivi::registration::kVandrel7300Module);
  registration::DeleteScanLogs(std::filesystem::path(com::ThisModule().ModulePath()).parent_path());
  return store;
}
