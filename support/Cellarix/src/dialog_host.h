#pragma once
// Shows the control's dialogs through its UI module when a Qt Widgets program
// runs in this process.
#include "about_box.h"
#include "cellarix/cellarix_tlb.h"

namespace cellarix {

// The About box, modal; without a Qt program its text goes to stderr.
void ShowAboutBoxDialog(const AboutBoxContent& content);
// The property frame with `page`; false when it could not be shown.
bool ShowPropertyFrame(IRegisCtrlPropPage* page, const char* caption);

}  // namespace cellarix
