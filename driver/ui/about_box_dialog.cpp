/*
 * Builds the About box on AboutBoxFrame, which is given the object name, caption, font size and
 * picture. The constructor then fills the frame's text column from top to bottom with two bold
 * labels, a gap, and the e-mail and web captions, each followed by its link label, and ends with
 * Finish at the fixed About size. Each time the box is shown, showEvent moves it to the centre of
 * the primary screen before the base class shows it.
 */
#include "about_box_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <string>

#include "os/qt/link_label.h"
#include "shell/shell_resources.h"

namespace rmc7300::ui {
namespace {

using os::qt::LinkLabel;

// The bold font is copied from the label's own font, so its family and size stay as they are and
// only the weight changes; the object name lets findChild look the label up.
QLabel* BoldLabel(const std::string& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(name);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

AboutBoxDialog::AboutBoxDialog(const AboutBoxContent& content, QWidget* parent)
    : AboutBoxFrame("Rmc7300AboutBox", QString::fromStdString(content.caption), res::kAboutFontPoints,
                    content.picture, parent) {
  QVBoxLayout* text = Texts();
  text->addWidget(BoldLabel(content.title, "title", this));
  text->addWidget(BoldLabel(content.libraryLine, "libraryLine", this));
  text->addSpacing(6);
  text->addWidget(new QLabel(QString::fromStdString(content.mailCaption), this));
  auto* mail = new LinkLabel(content.mailAddress, content.mailTarget, this);
  mail->setObjectName("mailLink");
  // With Qt::AlignLeft the layout gives the link label its own width instead of stretching it
  // across the whole column.
  text->addWidget(mail, 0, Qt::AlignLeft);
  text->addWidget(new QLabel(QString::fromStdString(content.webCaption), this));
  auto* web = new LinkLabel(content.webAddress, content.webTarget, this);
  web->setObjectName("webLink");
  text->addWidget(web, 0, Qt::AlignLeft);
  Finish(res::kAboutWidth, res::kAboutHeight);
}

void AboutBoxDialog::showEvent(QShowEvent* event) {
  // Centred on the screen, not on its owner.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The available geometry leaves out areas the desktop reserves. The frame is centred there and
    // then moved by its top-left corner. With no primary screen the dialog keeps the position it
    // already has.
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace rmc7300::ui
