// The library as a COM server: the control and its property page with their
// registry scripts, the type library, the string table and the entry points.
#include "com/server.h"

#include "resources.h"
#include "whirl/whirl_tlb.h"
#include "whirl_ctrl.h"
#include "whirl_prop_page.h"

namespace whirl {
namespace {

// The control: versioned ProgID only, no threading model, not insertable;
// MiscStatus 0x20191 (131473).
constexpr const char* kControlScript = R"(
HKCR
{
    WHIRL.WhirlCtrl.1 = s 'Whirl Control'
    {
        CLSID = s '{61C0AF03-C510-11CF-BDD9-004005162A41}'
    }
    NoRemove CLSID
    {
        ForceRemove {61C0AF03-C510-11CF-BDD9-004005162A41} = s 'Whirl Control'
        {
            ProgID = s 'WHIRL.WhirlCtrl.1'
            InprocServer32 = s '%MODULE%'
            ForceRemove 'Control'
            ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 1'
            'MiscStatus' = s '0'
            {
                '1' = s '131473'
            }
            'TypeLib' = s '{61C0AF00-C510-11CF-BDD9-004005162A41}'
            'Version' = s '1.0'
        }
    }
}
)";

constexpr const char* kPropPageScript = R"(
HKCR
{
    WHIRL.WhirlPropPage.1 = s 'Whirl Property Page'
    {
        CLSID = s '{61C0AF04-C510-11CF-BDD9-004005162A41}'
    }
    NoRemove CLSID
    {
        ForceRemove {61C0AF04-C510-11CF-BDD9-004005162A41} = s 'Whirl Property Page'
        {
            ProgID = s 'WHIRL.WhirlPropPage.1'
            InprocServer32 = s '%MODULE%'
        }
    }
}
)";

COM_OBJECT_ENTRY(CLSID_WhirlCtrl, CWhirlCtrl, kControlScript);
COM_OBJECT_ENTRY(CLSID_WhirlPropPage, CWhirlPropPage, kPropPageScript);

COM_STRING_TABLE({res::kIdsControlName, res::kControlName},
                 {res::kIdsPageName, res::kPageName},
                 {res::kIdsPageCaption, res::kPageCaption});

COM_TYPE_LIBRARY({
    LIBID_WHIRLLib,
    kTypeLibMajor,
    kTypeLibMinor,
    "Whirl OLE Control module",
    {},
    {
        {_DWhirl::kIid, "_DWhirl"},
        {_DWhirlEvents::kIid, "_DWhirlEvents"},
    },
});

}  // namespace
}  // namespace whirl

COM_SERVER_EXPORTS();
