#pragma once
// Shows the control's dialogs through its UI module when a Qt Widgets program
// runs in this process.
#include "rmc7300/rmc7300_host.h"
#include "shell/about_box.h"

namespace rmc7300 {

// The About box, modal; without a Qt program its text goes to stderr.
void ShowAboutBoxDialog(const AboutBoxContent& content);
// The property frame with `page`; false when it could not be shown.
bool ShowPropertyFrame(IRmc7300PropPage* page, const char* caption);

}  // namespace rmc7300
