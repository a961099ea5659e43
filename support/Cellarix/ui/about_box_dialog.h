#pragma once
#include "about_box.h"
#include "os/qt/about_box_frame.h"

namespace cellarix::ui {

// The control's About box (dialog 107): icon, title, notice, an etched rule,
// the prompt and the contact address as a mail link. OK (Enter) or Esc closes it.
class AboutBoxDialog : public os::qt::AboutBoxFrame {
 public:
  explicit AboutBoxDialog(const AboutBoxContent& content, QWidget* parent = nullptr);
};

}  // namespace cellarix::ui
