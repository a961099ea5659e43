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

constexpr const char* kRmc7300Script = R"(
HKCR
{
    Rmc7300.Rmc7300.1 = s 'Rmc7300 Class'
    {
        CLSID = s '{E9AAB8D1-7789-11D2-BFB1-00C04F7A87CB}'
    }
    Rmc7300.Rmc7300 = s 'Rmc7300 Class'
    {
        CLSID = s '{E9AAB8D1-7789-11D2-BFB1-00C04F7A87CB}'
        CurVer = s 'Rmc7300.Rmc7300.1'
    }
    NoRemove CLSID
    {
        ForceRemove {E9AAB8D1-7789-11D2-BFB1-00C04F7A87CB} = s 'Vandrel RMC7300 Driver V1.52'
        {
            ProgID = s 'Rmc7300.Rmc7300.1'
            VersionIndependentProgID = s 'Rmc7300.Rmc7300'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            ForceRemove 'Control'
            ForceRemove 'Insertable'
            ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 101'
            'MiscStatus' = s '0'
            {
                '1' = s '132497'
            }
            'TypeLib' = s '{E9AAB8C4-7789-11D2-BFB1-00C04F7A87CB}'
            'Version' = s '1.0'
        }
    }
}
)";


// The property page is created by its class identifier only: no ProgID,
// VersionIndependentProgID or TypeLib under its class key.
constexpr const char* kPropPageScript = R"(
HKCR
{
    Rmc7300.PropPage.1 = s 'PropPage Class'
    {
        CLSID = s '{E9AAB8DC-7789-11D2-BFB1-00C04F7A87CB}'
    }
    Rmc7300.PropPage = s 'PropPage Class'
    {
        CLSID = s '{E9AAB8DC-7789-11D2-BFB1-00C04F7A87CB}'
        CurVer = s 'Rmc7300.PropPage.1'
    }
    NoRemove CLSID
    {
        ForceRemove {E9AAB8DC-7789-11D2-BFB1-00C04F7A87CB} = s 'PropPage Class'
        {
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
    }
}
)";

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
