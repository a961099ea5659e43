#include "about_box_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "os/qt/dialog_units.h"
#include "os/qt/link_label.h"
#include "resources.h"

namespace cellarix::ui {

AboutBoxDialog::AboutBoxDialog(const AboutBoxContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName("CellarixAboutBox");
  setWindowTitle(QString::fromStdString(content.caption));
  setFont(os::qt::DialogFont(res::kAboutFontPoints));
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setObjectName("picture");
  if (content.picture != nullptr) picture->setPixmap(QPixmap(content.picture));
  auto* title = new QLabel(QString::fromStdString(content.title), this);
  title->setObjectName("title");
  auto* notice = new QLabel(QString::fromStdString(content.notice), this);
  notice->setObjectName("notice");
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  auto* prompt = new QLabel(QString::fromStdString(content.mailCaption), this);
  auto* mail = new os::qt::LinkLabel(content.mailAddress, content.mailTarget, this);
  mail->setObjectName("mailLink");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(title);
  text->addWidget(notice);
  text->addWidget(rule);
  text->addWidget(prompt);
  text->addWidget(mail, 0, Qt::AlignLeft);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(picture, 0, Qt::AlignTop);
  layout->addLayout(text, 1);
  layout->addLayout(buttons);

  const os::qt::DialogUnits units(font());
  resize(units.Size(res::kAboutWidth, res::kAboutHeight).expandedTo(sizeHint()));
}

}  // namespace cellarix::ui
