// The control's Qt dialogs, in a module that the control loads with dlopen
// only when a Qt program asks for a dialog: the About dialog and the property
// frame with the "General" page.
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <type_traits>

#include "com/errorinfo.h"
#include "os/qt/about_box_frame.h"
#include "os/qt/companion_dialog.h"
#include "os/qt/property_frame.h"
#include "resources.h"
#include "ui_bridge.h"

namespace whirl::ui {
namespace {

inline constexpr int kDialogFontPoints = 8;

class AboutDialog : public os::qt::AboutBoxFrame {
 public:
  AboutDialog(const AboutBoxContent& content, QWidget* parent)
      : AboutBoxFrame("WhirlAboutDialog", content.caption, kDialogFontPoints, content.picture, parent) {
    auto* version = new QLabel(content.version, this);
    version->setObjectName("version");
    Texts()->addWidget(version);
    Texts()->addWidget(new QLabel(content.notice, this));
    Finish(0, 0);
  }
};

// "Whirl Control Properties": the page in a tab, with OK, Cancel and Apply. A
// refused value keeps the frame open with the focus in the edit box.
class PropertyFrame : public os::qt::PropertyFrame {
 public:
  PropertyFrame(IWhirlPropPage* page, const QString& caption, QWidget* parent)
      : os::qt::PropertyFrame(page, caption, parent), page_(page) {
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

using os::companion::kNoHost;
using os::companion::ShowModal;

extern "C" __attribute__((visibility("default"))) int WhirlUi_ShowAbout(const whirl::AboutBoxContent* content) {
  if (content == nullptr) return kNoHost;
  return ShowModal<whirl::ui::AboutDialog>(*content);
}

extern "C" __attribute__((visibility("default"))) int WhirlUi_ShowPropertyFrame(whirl::IWhirlPropPage* page,
                                                                               const char* caption) {
  if (page == nullptr) return kNoHost;
  return ShowModal<whirl::ui::PropertyFrame>(page, QString::fromUtf8(caption != nullptr ? caption : ""));
}

static_assert(std::is_same_v<decltype(&WhirlUi_ShowAbout), whirl::ui::EntryPoints::ShowAboutBoxFn>);
static_assert(std::is_same_v<decltype(&WhirlUi_ShowPropertyFrame), whirl::ui::EntryPoints::ShowPropertyFrameFn>);
