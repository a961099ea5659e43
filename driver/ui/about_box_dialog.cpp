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

#include "dialog_units.h"
#include "os/ui_hooks.h"
#include "shell/shell_resources.h"

namespace rmc7300::ui {
namespace {

QColor FromColorRef(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// A link line: dark blue on the button face, a hand pointer over it, and a
// click opens its target with the user's application.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const std::string& text, std::string target, QWidget* parent)
      : QLabel(QString::fromStdString(text), parent), target_(std::move(target)) {
    setCursor(Qt::PointingHandCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, FromColorRef(res::kLinkColor));
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) os::ui::ShellOpen(target_);
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::string target_;
};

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
