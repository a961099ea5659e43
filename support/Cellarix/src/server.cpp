// The library as a COM server: the control and its property page with their
// registry scripts, the type library and the exported entry points.
#include "cellarix/cellarix_tlb.h"
#include "com/server.h"
#include "prop_page.h"
#include "regis_ctrl.h"

namespace cellarix {
namespace {

// The control: toolbox bitmap 1.
const std::string kRegisCtrlScript = com::ClassRegistryScript(
    {"Cellarix.RegisCtrl", CLSID_RegisCtrl, "RegisCtrl Class", "Apartment", LIBID_CELLARIXLib},
    {.control = com::ControlKeyInfo{.toolboxBitmap = 1, .miscStatus = CRegisCtrl::kMiscStatus}});

// The property page: not Programmable, no TypeLib under its class key.
const std::string kPropPageScript = com::ClassRegistryScript(
    {"Cellarix.PropPage", CLSID_PropPage, "PropPage Class", "Apartment", LIBID_CELLARIXLib},
    {.programmable = false, .typeLib = false});

COM_OBJECT_ENTRY(CLSID_RegisCtrl, CRegisCtrl, kRegisCtrlScript);
COM_OBJECT_ENTRY(CLSID_PropPage, CPropPage, kPropPageScript);

COM_TYPE_LIBRARY({
    LIBID_CELLARIXLib,
    kTypeLibMajor,
    kTypeLibMinor,
    "Cellarix 1.0 Type Library",
    {},
    {{IRegisCtrl::kIid, "IRegisCtrl"}},
});

}  // namespace
}  // namespace cellarix

COM_SERVER_EXPORTS();
