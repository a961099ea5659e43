/*
 * Builds the "General" page inside the base property frame: a drop-down for the branch and line
 * edits for Vendor and AppName. The widgets are filled from page_ once, at construction. After
 * that, only user edits flow back through the connected signals. The widgets are then laid out in
 * a form and handed to AddPage.
 */
#include "property_frame.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "resources.h"

namespace cellarix::ui {

PropertyFrame::PropertyFrame(IRegisCtrlPropPage* page, const QString& caption, QWidget* parent)
    : os::qt::PropertyFrame(page, caption, parent), page_(page) {
  setObjectName("CellarixPropertyFrame");

  QWidget* pageWidget = NewPageWidget(res::kPageFontPoints);

  branch_ = new QComboBox(pageWidget);  // a drop-down list: no typing
  branch_->setObjectName("branch");
  for (const char* entry : kBranchEntries) branch_->addItem(entry);
  vendor_ = new QLineEdit(pageWidget);
  vendor_->setObjectName("vendor");
  appName_ = new QLineEdit(pageWidget);
  appName_->setObjectName("appName");

  int32_t selection = -1;
  page_->GetBranchSelection(&selection);
  // A selection outside the list becomes -1, meaning nothing is selected. With two entries, for
  // example, a selection of 5 shows an empty box.
  branch_->setCurrentIndex(selection >= 0 && selection < branch_->count() ? selection : -1);
  std::string text;
  page_->GetVendorText(&text);
  vendor_->setText(QString::fromStdString(text));
  // The same string is reused; GetAppNameText overwrites the vendor text that was read into it.
  page_->GetAppNameText(&text);
  appName_->setText(QString::fromStdString(text));

  // The user's changes only (not the filling above) mark the page dirty.
  connect(branch_, &QComboBox::activated, this, [this](int index) { page_->SelectBranch(index); });
  connect(vendor_, &QLineEdit::textEdited, this,
          [this](const QString& value) { page_->EditVendor(value.toStdString()); });
  connect(appName_, &QLineEdit::textEdited, this,
          [this](const QString& value) { page_->EditAppName(value.toStdString()); });

  auto* form = new QFormLayout(pageWidget);
  auto addRow = [&](const char* label, QWidget* field) {
    auto* name = new QLabel(label, pageWidget);
    // The buddy link lets the label's mnemonic move focus to its field.
    name->setBuddy(field);
    form->addRow(name, field);
  };
  addRow(res::kBranchLabel, branch_);
  addRow(res::kVendorLabel, vendor_);
  addRow(res::kAppNameLabel, appName_);
  AddPage(pageWidget);
}

}  // namespace cellarix::ui
