#include "property_frame.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "com/object.h"
#include "com/page_site.h"
#include "dialog_units.h"
#include "shell/shell_resources.h"

namespace rmc7300::ui {
PropertyFrame::PropertyFrame(IRmc7300PropPage* page, const QString& caption, QWidget* parent)
    : QDialog(parent), page_(page) {
  setObjectName("Rmc7300PropertyFrame");
  setWindowTitle(QString("%1 Properties").arg(caption));
  setModal(true);

  PropPageInfo info;
  page_->GetPageInfo(&info);
  site_ = com::MakeObject<com::CallbackPageSite>([this](uint32_t flags) { OnPageStatus(flags); });
  page_->SetPageSite(site_.Get());
  page_->Activate();

  // The page (dialog 104) at its own size, its check box where the layout puts it.
  auto* pageWidget = new QWidget;
  pageWidget->setObjectName("page");
  pageWidget->setFont(DialogFont(res::kPageFontPoints));
  const DialogUnits units(pageWidget->font());
  pageWidget->setFixedSize(units.Size(info.size.cx, info.size.cy));
  srqEnabled_ = new QCheckBox(res::kSrqEnabledBoxText, pageWidget);
  srqEnabled_->setObjectName("srqEnabled");
  srqEnabled_->setGeometry(units.Rect(res::kSrqEnabledBoxX, res::kSrqEnabledBoxY, res::kSrqEnabledBoxWidth,
                                      res::kSrqEnabledBoxHeight)
                               .adjusted(0, 0, 0, units.Y(4)));  // room for the platform's check mark
  VARIANT_BOOL checked = VARIANT_FALSE;
  page_->GetSrqEnabledBox(&checked);
  srqEnabled_->setChecked(checked != VARIANT_FALSE);
  connect(srqEnabled_, &QCheckBox::clicked, this,
          [this](bool state) { page_->ClickSrqEnabledBox(ToVariantBool(state)); });

  auto* tabs = new QTabWidget(this);
  tabs->addTab(pageWidget, QString::fromStdString(info.title));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  apply_ = buttons->button(QDialogButtonBox::Apply);
  apply_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    ApplyPage();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] { ApplyPage(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
}

PropertyFrame::~PropertyFrame() {
  page_->Deactivate();
  page_->SetPageSite(nullptr);
  static_cast<com::CallbackPageSite*>(site_.Get())->Detach();
}

void PropertyFrame::OnPageStatus(uint32_t flags) {
  if (flags & PROPPAGESTATUS_DIRTY) apply_->setEnabled(true);
}

void PropertyFrame::ApplyPage() {
  if (page_->IsPageDirty() == S_OK) page_->Apply();
  apply_->setEnabled(false);
}

}  // namespace rmc7300::ui
