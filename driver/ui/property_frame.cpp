/*
 * Shows the control's property page as a single fixed-size page widget inside the
 * os::qt::PropertyFrame base. The SRQ check box is placed on the page in dialog units taken from
 * the page's font. It starts in the state that GetSrqEnabledBox reports, and each user click is
 * passed back through ClickSrqEnabledBox on the same page.
 */
#include "property_frame.h"

#include <QCheckBox>

#include "os/qt/dialog_units.h"
#include "shell/shell_resources.h"

namespace rmc7300::ui {

using os::qt::DialogUnits;

PropertyFrame::PropertyFrame(IRmc7300PropPage* page, const QString& caption, QWidget* parent)
    : os::qt::PropertyFrame(page, caption, parent), page_(page) {
  setObjectName("Rmc7300PropertyFrame");

  // The page (dialog 104) at its own size, its check box where the layout puts it.
  QWidget* pageWidget = NewPageWidget(res::kPageFontPoints);
  // Dialog units depend on the page's font, so the check box geometry scales with that font.
  const DialogUnits units(pageWidget->font());
  pageWidget->setFixedSize(pageWidget->minimumSize());
  srqEnabled_ = new QCheckBox(res::kSrqEnabledBoxText, pageWidget);
  srqEnabled_->setObjectName("srqEnabled");
  srqEnabled_->setGeometry(units.Rect(res::kSrqEnabledBoxX, res::kSrqEnabledBoxY, res::kSrqEnabledBoxWidth,
                                      res::kSrqEnabledBoxHeight)
                               .adjusted(0, 0, 0, units.Y(4)));  // room for the platform's check mark
  // If GetSrqEnabledBox leaves the value untouched, the box starts unchecked.
  VARIANT_BOOL checked = VARIANT_FALSE;
  page_->GetSrqEnabledBox(&checked);
  srqEnabled_->setChecked(checked != VARIANT_FALSE);
  // clicked, unlike toggled, is not emitted by the setChecked call above, so the initial state is
  // never echoed back to the page.
  connect(srqEnabled_, &QCheckBox::clicked, this,
          [this](bool state) { page_->ClickSrqEnabledBox(ToVariantBool(state)); });
  AddPage(pageWidget);
}

}  // namespace rmc7300::ui
