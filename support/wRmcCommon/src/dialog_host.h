#pragma once
// Shows the About and error boxes: as Qt dialogs through the UI module when a Qt
// Widgets program runs in this process, else as text on stderr.
#include "about_box.h"
#include "error_box.h"

namespace wrmccommon {

// 1 closed with OK or Enter, 2 with Esc or the close box, -1 no dialog could be
// shown (the text then went to stderr).
int ShowAboutBoxDialog(const AboutBoxContent& content);
int ShowErrorBoxDialog(const ErrorBoxContent& content);

}  // namespace wrmccommon
