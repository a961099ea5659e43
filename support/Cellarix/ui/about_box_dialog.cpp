/*
 * Builds the About box on AboutBoxFrame, which takes the caption, font size and picture. The
 * constructor then creates the title, the notice, an etched horizontal rule, the mail prompt and a
 * LinkLabel for the address. It stacks them in the frame's text column and calls Finish with the
 * fixed size. The object names "title" and "mailLink" are what the UI test looks up with
 * findChild.
 */
#include "about_box_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "os/qt/link_label.h"
#include "resources.h"

namespace cellarix::ui {

AboutBoxDialog::AboutBoxDialog(const AboutBoxContent& content, QWidget* parent)
    : AboutBoxFrame("CellarixAboutBox", QString::fromStdString(content.caption), res::kAboutFontPoints,
                    content.picture, parent) {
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

  QVBoxLayout* text = Texts();
  text->addWidget(title);
  text->addWidget(notice);
  text->addWidget(rule);
  text->addWidget(prompt);
  text->addWidget(mail, 0, Qt::AlignLeft);
  // Finish comes last, once every widget is already in the text column.
  Finish(res::kAboutWidth, res::kAboutHeight);
}

}  // namespace cellarix::ui
