/*
 * Builds the modal error dialog from an ErrorBoxContent. A 32-pixel warning icon sits beside the
 * bold code line and the word-wrapped message, with a single default OK button that accepts.
 */
#include "error_box_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "dialog_fonts.h"
#include "dialog_texts.h"
#include "os/qt/window_frame.h"

namespace wrmccommon {

ErrorBoxDialog::ErrorBoxDialog(const ErrorBoxContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName("ErrorBox");
  setWindowTitle(texts::kErrorCaption);
  setFont(DialogFont());
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  auto* codeLine = new QLabel(QString::fromStdString(content.codeLine), this);
  codeLine->setObjectName("codeLine");
  codeLine->setFont(BoldFont());
  auto* message = new QLabel(QString::fromStdString(content.message), this);
  message->setObjectName("message");
  message->setWordWrap(true);
  // Plain text keeps Qt from reading either string as rich text, so angle brackets in a message
  // show as typed.
  message->setTextFormat(Qt::PlainText);
  codeLine->setTextFormat(Qt::PlainText);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // Only accepted is wired; Esc and the close box reject through QDialog's own handling.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(codeLine);
  text->addWidget(message, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(icon, 0, Qt::AlignTop);
  body->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);
  os::qt::DialogFrame(*this);
  // A fixed starting size that is not expanded from sizeHint, so a long message depends on word
  // wrap and its stretch.
  resize(340, 145);
}

}  // namespace wrmccommon
