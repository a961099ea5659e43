#include "about_box_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "os/qt/dialog_units.h"
#include "os/qt/link_label.h"
#include "shell/shell_resources.h"

namespace rmc7300::ui {
namespace {

using os::qt::DialogFont;
using os::qt::DialogUnits;
using os::qt::LinkLabel;

QLabel* BoldLabel(const std::string& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(name);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

AboutBoxDialog::AboutBoxDialog(const AboutBoxContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName("Rmc7300AboutBox");
  setWindowTitle(QString::fromStdString(content.caption));
  setFont(DialogFont(res::kAboutFontPoints));
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setObjectName("picture");
  if (content.picture != nullptr) picture->setPixmap(QPixmap(content.picture));

  auto* title = BoldLabel(content.title, "title", this);
  auto* library = BoldLabel(content.libraryLine, "libraryLine", this);
  auto* mailCaption = new QLabel(QString::fromStdString(content.mailCaption), this);
  auto* mail = new LinkLabel(content.mailAddress, content.mailTarget, this);
  mail->setObjectName("mailLink");
  auto* webCaption = new QLabel(QString::fromStdString(content.webCaption), this);
  auto* web = new LinkLabel(content.webAddress, content.webTarget, this);
  web->setObjectName("webLink");

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(title);
  text->addWidget(library);
  text->addSpacing(6);
  text->addWidget(mailCaption);
  text->addWidget(mail, 0, Qt::AlignLeft);
  text->addWidget(webCaption);
  text->addWidget(web, 0, Qt::AlignLeft);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(picture, 0, Qt::AlignTop);
  layout->addLayout(text, 1);
  layout->addLayout(buttons);

  const DialogUnits units(font());
  resize(units.Size(res::kAboutWidth, res::kAboutHeight).expandedTo(sizeHint()));
}

void AboutBoxDialog::showEvent(QShowEvent* event) {
  // Centred on the screen, not on its owner.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace rmc7300::ui
