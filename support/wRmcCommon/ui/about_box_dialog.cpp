/*
 * Builds the modal About dialog from an AboutBoxContent. The header holds a 48-pixel computer icon
 * next to the bold title and notice. A sunken rule, the two-line warning and a three-column
 * version list follow, with one list row per content row. The constructor does all widget building
 * and sizing; showEvent only centres the finished window after the base class has shown it.
 */
#include "about_box_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dialog_fonts.h"
#include "dialog_texts.h"
#include "os/qt/centre_on_screen.h"
#include "os/qt/window_frame.h"

namespace wrmccommon {

AboutBoxDialog::AboutBoxDialog(const AboutBoxContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle(texts::kAboutCaption);
  setFont(DialogFont());
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  auto* title = new QLabel(texts::kAboutTitle, this);
  title->setObjectName("title");
  title->setFont(BoldFont());
  auto* notice = new QLabel(texts::kAboutNotice, this);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  auto* warning = new QLabel(QString("%1\n%2").arg(texts::kAboutWarning1, texts::kAboutWarning2), this);
  auto* versionLabel = new QLabel(texts::kAboutVersionLabel, this);

  // Parented to the dialog, so Qt deletes it with the dialog; VersionList hands out this same
  // pointer to callers.
  versionList_ = new QTreeWidget(this);
  versionList_->setObjectName("versionList");
  versionList_->setRootIsDecorated(false);
  versionList_->setColumnCount(3);
  versionList_->setHeaderLabels({texts::kColumnProgram, texts::kColumnFileName, texts::kColumnBuild});
  versionList_->header()->setDefaultAlignment(Qt::AlignLeft);
  for (const VersionRow& row : content.rows) {
    new QTreeWidgetItem(versionList_, {QString::fromStdString(row.program), QString::fromStdString(row.fileName),
                                       QString::fromStdString(row.build)});
  }
  // Each column as wide as given, or as its widest text needs; the list asks
  // for room for all its columns and rows.
  const int widths[] = {texts::kColumnProgramWidth, texts::kColumnFileNameWidth, texts::kColumnBuildWidth};
  // The text width is measured first and max keeps the larger value: text needing 70 pixels with a
  // given width of 90 ends at 90, while text needing 120 keeps 120.
  for (int column = 0; column < 3; ++column) {
    versionList_->resizeColumnToContents(column);
    versionList_->setColumnWidth(column, std::max(versionList_->columnWidth(column), widths[column]));
  }
  // With AdjustToContents the list's size hint covers its columns and rows, so the dialog's
  // sizeHint used in the final resize grows with the content.
  versionList_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* head = new QHBoxLayout;
  head->addWidget(picture, 0, Qt::AlignTop);
  auto* headText = new QVBoxLayout;
  headText->addWidget(title);
  headText->addWidget(notice);
  head->addLayout(headText, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(rule);
  layout->addWidget(warning);
  layout->addWidget(versionLabel);
  // Stretch 1 gives the version list all extra height when the dialog is taller than needed.
  layout->addWidget(versionList_, 1);
  layout->addWidget(buttons);
  os::qt::DialogFrame(*this);
  // 360 by 340 is a floor: expandedTo takes the larger value in each dimension, so a sizeHint of
  // 420 by 300 gives 420 by 340.
  resize(QSize(360, 340).expandedTo(sizeHint()));
}

void AboutBoxDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centring runs after the base showEvent, so it uses the size set in the constructor.
  os::qt::CentreOnScreen(*this);
}

}  // namespace wrmccommon
