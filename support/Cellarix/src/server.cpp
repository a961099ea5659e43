// The library as a COM server: the control and its property page with their
// registry scripts, the type library and the exported entry points.
#include "cellarix/cellarix_tlb.h"
#include "com/server.h"
#include "prop_page.h"
#include "regis_ctrl.h"

namespace cellarix {
namespace {

constexpr const char* kRegisCtrlScript = R"(
HKCR
{
    Cellarix.RegisCtrl.1 = s 'RegisCtrl Class'
    {
        CLSID = s '{3EBE17CF-B9CB-11D1-B3CA-0080ADB715F2}'
    }
    Cellarix.RegisCtrl = s 'RegisCtrl Class'
    {
        CLSID = s '{3EBE17CF-B9CB-11D1-B3CA-0080ADB715F2}'
        CurVer = s 'Cellarix.RegisCtrl.1'
    }
    NoRemove CLSID
    {
        ForceRemove {3EBE17CF-B9CB-11D1-B3CA-0080ADB715F2} = s 'RegisCtrl Class'
        {
            ProgID = s 'Cellarix.RegisCtrl.1'
            VersionIndependentProgID = s 'Cellarix.RegisCtrl'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            ForceRemove 'Control'
            ForceRemove 'Insertable'
            ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 1'
            'MiscStatus' = s '0'
            {
                '1' = s '132497'
            }
            'TypeLib' = s '{3EBE17C0-B9CB-11D1-B3CA-0080ADB715F2}'
            'Version' = s '1.0'
        }
    }
}
)";

constexpr const char* kPropPageScript = R"(
HKCR
{
    Cellarix.PropPage.1 = s 'PropPage Class'
    {
        CLSID = s '{F024C741-BA05-11D1-8266-52544C0108C4}'
    }
    Cellarix.PropPage = s 'PropPage Class'
    {
        CLSID = s '{F024C741-BA05-11D1-8266-52544C0108C4}'
        CurVer = s 'Cellarix.PropPage.1'
    }
    NoRemove CLSID
    {
        ForceRemove {F024C741-BA05-11D1-8266-52544C0108C4} = s 'PropPage Class'
        {
            ProgID = s 'Cellarix.PropPage.1'
            VersionIndependentProgID = s 'Cellarix.PropPage'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
    }
}
)";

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
