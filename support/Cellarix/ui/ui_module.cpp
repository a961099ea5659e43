// The UI module's entry points: the control's dialogs, shown modally on a
// running Qt Widgets application, owned by its active window.
#include <QApplication>

#include "about_box_dialog.h"
#include "os/qt/companion_dialog.h"
#include "property_frame.h"
#include "ui_bridge.h"

using os::companion::HasWidgetsApplicationOnThisThread;
using os::companion::ResultOf;

extern "C" __attribute__((visibility("default"))) int CellarixUi_ShowAboutBox(
    const cellarix::AboutBoxContent* content) {
  if (content == nullptr || !HasWidgetsApplicationOnThisThread()) return cellarix::ui::kNoHost;
  cellarix::ui::AboutBoxDialog dialog(*content, QApplication::activeWindow());
  return ResultOf(dialog);
}

extern "C" __attribute__((visibility("default"))) int CellarixUi_ShowPropertyFrame(
    cellarix::IRegisCtrlPropPage* page, const char* caption) {
  if (page == nullptr || !HasWidgetsApplicationOnThisThread()) return cellarix::ui::kNoHost;
  cellarix::ui::PropertyFrame frame(page, QString::fromUtf8(caption != nullptr ? caption : ""),
                                    QApplication::activeWindow());
  return ResultOf(frame);
}
