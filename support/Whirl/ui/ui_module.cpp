// The control's Qt dialogs, in a module that the control loads with dlopen
// only when a Qt program asks for a dialog: the About dialog and the property
// frame with the "General" page.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

#include "com/errorinfo.h"
#include "com/object.h"
#include "com/page_site.h"
#include "frames.h"
#include "os/qt/companion_dialog.h"
#include "resources.h"
#include "ui_bridge.h"

namespace whirl::ui {
namespace {

QFont DialogFont() {
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("WhirlAboutDialog");
    setWindowTitle(res::kAboutCaption);
    setFont(DialogFont());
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
class PropertyFrame : public QDialog {
 public:
  PropertyFrame(IWhirlPropPage* page, QWidget* parent) : QDialog(parent), page_(page) {
    setObjectName("WhirlPropertyFrame");
    setWindowTitle(QString("%1 Properties").arg(res::kControlName));
    PropPageInfo info;
    page_->GetPageInfo(&info);
    site_ = com::MakeObject<com::CallbackPageSite>([this](uint32_t flags) {
      if (flags & PROPPAGESTATUS_DIRTY) apply_->setEnabled(true);
    });
    page_->SetPageSite(site_.Get());
    page_->Activate();

    auto* pageWidget = new QWidget;
    pageWidget->setFont(DialogFont());
    auto* grid = new QGridLayout(pageWidget);
    grid->addWidget(new QLabel(res::kTimerRateLabel), 0, 0);
    edit_ = new QLineEdit;
    edit_->setObjectName("timerRate");
    std::string text;
    page_->GetTimerRateText(&text);
    edit_->setText(QString::fromStdString(text));
    grid->addWidget(edit_, 0, 1);
    grid->setRowStretch(1, 1);

    auto* tabs = new QTabWidget(this);
    tabs->addTab(pageWidget, QString::fromStdString(info.title));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    apply_->setEnabled(false);
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& value) { page_->SetTimerRateText(value.toStdString()); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      if (ApplyPage()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { ApplyPage(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
  }
  ~PropertyFrame() override {
    page_->Deactivate();
    page_->SetPageSite(nullptr);
    static_cast<com::CallbackPageSite*>(site_.Get())->Detach();
  }

 private:
  bool ApplyPage() {
    if (page_->IsPageDirty() == S_OK && FAILED(page_->Apply())) {
      QMessageBox::warning(this, res::kControlName, QString::fromStdString(com::TakeErrorDescription()));
      edit_->setFocus();
      edit_->selectAll();
      return false;
    }
    apply_->setEnabled(false);
    return true;
  }

  IWhirlPropPage* page_;
  com::ComPtr<IPropertyPageSite> site_;
  QLineEdit* edit_ = nullptr;
  QPushButton* apply_ = nullptr;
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
