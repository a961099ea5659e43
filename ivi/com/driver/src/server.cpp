// The driver library as a COM server: the driver class with its registry
// script, the type library, and the exported entry points. The trigger class
// is made by the driver only and is not registered.
#include <string>

#include "com/server.h"
#include "driver.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {
namespace {

const std::string kDriverScript = com::ClassRegistryScript(
    {kProgIdVandrel7300, CLSID_Vandrel7300, "Vandrel7300 Class", "Both", LIBID_Vandrel7300Lib});

COM_OBJECT_ENTRY(CLSID_Vandrel7300, CVandrel7300, kDriverScript);

[[maybe_unused]] const bool typeLibRegistered = (com::ThisModule().SetTypeLib({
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
                                                 }),
                                                 true);

}  // namespace
}  // namespace vandrel7300

COM_SERVER_EXPORTS();
