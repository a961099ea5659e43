// The UI module's entry points: the control's dialogs, shown modally on a
// running Qt Widgets application, owned by its active window.
#include <type_traits>

#include "about_box_dialog.h"
#include "os/qt/companion_dialog.h"
#include "property_frame.h"
#include "ui_bridge.h"

using os::companion::kNoHost;
using os::companion::ShowModal;

extern "C" __attribute__((visibility("default"))) int CellarixUi_ShowAboutBox(
    const cellarix::AboutBoxContent* content) {
  if (content == nullptr) return kNoHost;
  return ShowModal<cellarix::ui::AboutBoxDialog>(*content);
}

extern "C" __attribute__((visibility("default"))) int CellarixUi_ShowPropertyFrame(
    cellarix::IRegisCtrlPropPage* page, const char* caption) {
  if (page == nullptr) return kNoHost;
  return ShowModal<cellarix::ui::PropertyFrame>(page, QString::fromUtf8(caption != nullptr ? caption : ""));
}

static_assert(std::is_same_v<decltype(&CellarixUi_ShowAboutBox), cellarix::ui::EntryPoints::ShowAboutBoxFn>);
static_assert(
    std::is_same_v<decltype(&CellarixUi_ShowPropertyFrame), cellarix::ui::EntryPoints::ShowPropertyFrameFn>);
