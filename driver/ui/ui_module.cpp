// The UI module's entry points: the control's dialogs, shown modally on a
// running Qt Widgets application, owned by its active window.
#include <type_traits>

#include "about_box_dialog.h"
#include "os/qt/companion_dialog.h"
#include "property_frame.h"
#include "shell/ui_bridge.h"

using os::companion::kNoHost;
using os::companion::ShowModal;

extern "C" __attribute__((visibility("default"))) int Rmc7300Ui_ShowAboutBox(const rmc7300::AboutBoxContent* content) {
  if (content == nullptr) return kNoHost;
  return ShowModal<rmc7300::ui::AboutBoxDialog>(*content);
}

extern "C" __attribute__((visibility("default"))) int Rmc7300Ui_ShowPropertyFrame(rmc7300::IRmc7300PropPage* page,
                                                                                 const char* caption) {
  if (page == nullptr) return kNoHost;
  return ShowModal<rmc7300::ui::PropertyFrame>(page, QString::fromUtf8(caption != nullptr ? caption : ""));
}

static_assert(std::is_same_v<decltype(&Rmc7300Ui_ShowAboutBox), rmc7300::ui::EntryPoints::ShowAboutBoxFn>);
static_assert(std::is_same_v<decltype(&Rmc7300Ui_ShowPropertyFrame), rmc7300::ui::EntryPoints::ShowPropertyFrameFn>);
