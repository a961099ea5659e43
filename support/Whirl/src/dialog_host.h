#pragma once
// Shows the control's dialogs through its UI module when a Qt Widgets program
// runs in this process.
#include "whirl/whirl_tlb.h"

namespace whirl {

// The About dialog, modal; without a Qt program its text goes to stderr.
void ShowAboutDialog();
// The property frame with `page`; false when it could not be shown.
bool ShowPropertyFrame(IWhirlPropPage* page);

}  // namespace whirl
