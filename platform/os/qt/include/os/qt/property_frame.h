#pragma once
// The frame that shows a control's property page: the page on a tab, and OK,
// Cancel and Apply. The frame is the page's site while it is open: a change on
// the page enables Apply; Apply and OK write the page to the selected controls.
// A control's Qt module derives its frame from this one and adds the page's
// widget, built from the page's state once the frame has activated it. A page
// whose Apply can refuse the page's state lets its frame say what then
// happens (ApplyFailed).
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "com/comptr.h"
#include "com/control.h"
#include "os/qt/dialog_units.h"

namespace os::qt {

class PropertyFrame : public QDialog {
 public:
  PropertyFrame(IPropertyPage* page, const QString& caption, QWidget* parent) : QDialog(parent), page_(page) {
    setWindowTitle(QString("%1 Properties").arg(caption));
    setModal(true);
    page_->GetPageInfo(&info_);
    site_ = com::MakeObject<com::CallbackPageSite>([this](uint32_t flags) {
      if (flags & PROPPAGESTATUS_DIRTY) apply_->setEnabled(true);
    });
    page_->SetPageSite(site_.Get());
    page_->Activate();

    tabs_ = new QTabWidget(this);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    apply_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      if (ApplyPage()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { ApplyPage(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
  }

  ~PropertyFrame() override {
    page_->Deactivate();
    page_->SetPageSite(nullptr);
    static_cast<com::CallbackPageSite*>(site_.Get())->Detach();
  }

 protected:
  // What the page says of itself (title, size in dialog units).
  const PropPageInfo& Info() const { return info_; }
  // A widget for the page in the dialog font of `fontPoints`, as large as
  // the page says it is (dialog units); the derived frame fills it.
  QWidget* NewPageWidget(int fontPoints) const {
    auto* page = new QWidget;
    page->setObjectName("page");
    page->setFont(DialogFont(fontPoints));
    page->setMinimumSize(DialogUnits(page->font()).Size(info_.size.cx, info_.size.cy));
    return page;
  }
  // Puts the page's widget on the frame's tab.
  void AddPage(QWidget* pageWidget) { tabs_->addTab(pageWidget, QString::fromStdString(info_.title)); }
  // The page's Apply failed with `result`: true keeps the frame open with
  // Apply enabled, so the user can mend the page; by default the frame goes
  // on as if it had succeeded.
  virtual bool ApplyFailed(HRESULT /*result*/) { return false; }

 private:
  // Writes a dirty page to the objects; false when the frame is to stay open.
  bool ApplyPage() {
    if (page_->IsPageDirty() == S_OK) {
      const HRESULT result = page_->Apply();
      if (FAILED(result) && ApplyFailed(result)) return false;
    }
    apply_->setEnabled(false);
    return true;
  }

  com::ComPtr<IPropertyPage> page_;
  com::ComPtr<IPropertyPageSite> site_;
  PropPageInfo info_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace os::qt
