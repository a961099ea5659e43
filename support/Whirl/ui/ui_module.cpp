// The control's Qt dialogs, in a module that the control loads with dlopen
// only when a Qt program asks for a dialog: the About dialog and the property
// frame with the "General" page.
#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "com/errorinfo.h"
#include "frames.h"
#include "os/qt/companion_dialog.h"
#include "os/qt/dialog_units.h"
#include "os/qt/property_frame.h"
#include "resources.h"
#include "ui_bridge.h"

namespace whirl::ui {
namespace {

inline constexpr int kDialogFontPoints = 8;

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("WhirlAboutDialog");
    setWindowTitle(res::kAboutCaption);
    setFont(os::qt::DialogFont(kDialogFontPoints));
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(FrameXpm(0)));
    auto* version = new QLabel(res::kAboutVersion, this);
    version->setObjectName("version");
    auto* notice = new QLabel(res::kAboutNotice, this);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(notice);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    layout->addWidget(ok, 0, Qt::AlignTop);
  }
};


// "Whirl Control Properties": the page in a tab, with OK, Cancel and Apply. A
// refused value keeps the frame open with the focus in the edit box.
class PropertyFrame : public os::qt::PropertyFrame {
 public:
  PropertyFrame(IWhirlPropPage* page, QWidget* parent)
      : os::qt::PropertyFrame(page, res::kControlName, parent), page_(page) {
    setObjectName("WhirlPropertyFrame");
    QWidget* pageWidget = NewPageWidget(kDialogFontPoints);
    auto* grid = new QGridLayout(pageWidget);
    grid->addWidget(new QLabel(res::kTimerRateLabel), 0, 0);
    edit_ = new QLineEdit;
    edit_->setObjectName("timerRate");
    std::string text;
    page_->GetTimerRateText(&text);
    edit_->setText(QString::fromStdString(text));
    grid->addWidget(edit_, 0, 1);
    grid->setRowStretch(1, 1);
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& value) { page_->SetTimerRateText(value.toStdString()); });
    AddPage(pageWidget);
  }

 private:
  bool ApplyFailed(HRESULT) override {
    QMessageBox::warning(this, res::kControlName, QString::fromStdString(com::TakeErrorDescription()));
    edit_->setFocus();
    edit_->selectAll();
    return true;
  }

  IWhirlPropPage* page_;
  QLineEdit* edit_ = nullptr;
};

}  // namespace
}  // namespace whirl::ui

using os::companion::HasWidgetsApplicationOnThisThread;
using os::companion::ResultOf;

extern "C" __attribute__((visibility("default"))) int WhirlUi_ShowAbout() {
  if (!HasWidgetsApplicationOnThisThread()) return whirl::ui::kNoHost;
  whirl::ui::AboutDialog dialog(QApplication::activeWindow());
  return ResultOf(dialog);
}

extern "C" __attribute__((visibility("default"))) int WhirlUi_ShowPropertyFrame(whirl::IWhirlPropPage* page) {
  if (page == nullptr || !HasWidgetsApplicationOnThisThread()) return whirl::ui::kNoHost;
  whirl::ui::PropertyFrame frame(page, QApplication::activeWindow());
  return ResultOf(frame);
}
