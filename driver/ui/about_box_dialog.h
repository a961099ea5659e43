#pragma once
#include "os/qt/about_box_frame.h"
#include "shell/about_box.h"

namespace rmc7300::ui {

// The control's About box: picture, bold title and VISA library lines, the
// support e-mail and web-site links. OK (Enter) or Esc closes it.
class AboutBoxDialog : public os::qt::AboutBoxFrame {
 public:
  explicit AboutBoxDialog(const AboutBoxContent& content, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace rmc7300::ui
