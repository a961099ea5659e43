#pragma once
#include <QDialog>

#include "about_box.h"

namespace cellarix::ui {

// The control's About box (dialog 107): icon, title, notice, an etched rule,
// the prompt and the contact address as a mail link. OK (Enter) or Esc closes it.
class AboutBoxDialog : public QDialog {
 public:
  explicit AboutBoxDialog(const AboutBoxContent& content, QWidget* parent = nullptr);
};

}  // namespace cellarix::ui
