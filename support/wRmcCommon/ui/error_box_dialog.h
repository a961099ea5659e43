#pragma once
#include <QDialog>

#include "error_box.h"

namespace wrmccommon {

// The error box: the code line in bold above the message. Closes with 1 (OK,
// Enter) or 2 (Esc, close box).
class ErrorBoxDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ErrorBoxDialog(const ErrorBoxContent& content, QWidget* parent = nullptr);
};

}  // namespace wrmccommon
