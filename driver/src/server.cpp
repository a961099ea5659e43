// The library as a COM server: its classes with their registry scripts, its
// type library and the exported entry points.
#include "com/server.h"

#include "module.h"
#include "rmc7300.h"
#include "rmc7300/rmc7300_tlb.h"
#include "shell/prop_page.h"
#include "supply.h"

namespace rmc7300 {
namespace {

// The control: a class description of its own, toolbox bitmap 101.
const std::string kRmc7300Script = com::ClassRegistryScript(
    {"Rmc7300.Rmc7300", CLSID_Rmc7300, "Rmc7300 Class", "Apartment", LIBID_RMC7300Lib},
    {.classDescription = "Vandrel RMC7300 Driver V1.52",
     .control = com::ControlKeyInfo{.toolboxBitmap = 101, .miscStatus = CRmc7300::kMiscStatus}});

// The property page is created by its class identifier only: no ProgID,
// VersionIndependentProgID or TypeLib under its class key.
const std::string kPropPageScript = com::ClassRegistryScript(
    {"Rmc7300.PropPage", CLSID_PropPage, "PropPage Class", "Apartment", LIBID_RMC7300Lib},
    {.progIds = false, .typeLib = false});

COM_OBJECT_ENTRY(CLSID_Rmc7300, CRmc7300, kRmc7300Script);

// The classes that the control creates itself; each is registered all the same.
std::string InnerScript(const char* name, const CLSID& clsid) {
  const std::string text = name;
  return com::ClassRegistryScript({"Rmc7300." + text, clsid, text + " Class", "Apartment", LIBID_RMC7300Lib});
}
COM_OBJECT_ENTRY(CLSID_Modules, CModules, InnerScript("Modules", CLSID_Modules));
COM_OBJECT_ENTRY(CLSID_Module, CModule, InnerScript("Module", CLSID_Module));
COM_OBJECT_ENTRY(CLSID_Supplies, CSupplies, InnerScript("Supplies", CLSID_Supplies));
COM_OBJECT_ENTRY(CLSID_Supply, CSupply, InnerScript("Supply", CLSID_Supply));
COM_OBJECT_ENTRY(CLSID_PropPage, CPropPage, kPropPageScript);

COM_TYPE_LIBRARY({
    LIBID_RMC7300Lib,
    kTypeLibMajor,
    kTypeLibMinor,
    "Vandrel RMC7300 Driver V1.55",
    {},
    {
        {IRmc7300::kIid, "IRmc7300"},
        {_IRmc7300Events::kIid, "_IRmc7300Events"},
        {IModules::kIid, "IModules"},
        {IModule::kIid, "IModule"},
        {ISupplies::kIid, "ISupplies"},
        {ISupply::kIid, "ISupply"},
    },
});

}  // namespace
}  // namespace rmc7300

COM_SERVER_EXPORTS();
