#include "instrument_options/frm_options.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>

#include "os/qt/centre_on_screen.h"

namespace options {
namespace {

// The longest texts the fields must show whole: a resource name (a serial
// adapter's path can be long) and the identity reply, which is read with a
// limit of 72 characters.
constexpr int kResourceNameChars = 60;
constexpr int kReplyChars = 72;
// QLineEdit's own margin on each side of its text, besides the frame.
constexpr int kLineEditTextMargin = 2;
// Room for the text cursor after the last character.
constexpr int kCursorRoom = 2;

// Width of `chars` characters of ordinary resource or reply text; a capital
// letter stands for the widest of them.
int TextWidth(const QWidget* widget, int chars) {
  return widget->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('X'))) + 2 * kLineEditTextMargin +
         kCursorRoom;
}

int LineEditWidthFor(const QLineEdit* edit, int chars) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  const QMargins margins = edit->textMargins();
  const QSize contents(TextWidth(edit, chars) + margins.left() + margins.right(), edit->fontMetrics().height());
  return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width();
}

int ComboBoxWidthFor(const QComboBox* combo, int chars) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = true;
  const QSize contents(TextWidth(combo, chars), combo->fontMetrics().height());
  return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, combo).width();
}

// The resource name field and the reply field ask the layout for room for
// their longest texts; where the screen has not that room, the dialog gives
// them less and they scroll their text.
class ResourceNameBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  QSize sizeHint() const override {
    const QSize hint = QComboBox::sizeHint();
    return {std::max(hint.width(), ComboBoxWidthFor(this, kResourceNameChars)), hint.height()};
  }
};

class ReplyField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize sizeHint() const override {
    const QSize hint = QLineEdit::sizeHint();
    return {std::max(hint.width(), LineEditWidthFor(this, kReplyChars)), hint.height()};
  }
};

}  // namespace

FrmOptions::FrmOptions(OptionsModel& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(model) {
  setObjectName("frmOptions");
  setWindowTitle("Instrument Options");
  setModal(true);

  picture1_ = new QLabel(this);
  picture1_->setObjectName("Picture1");
  picture1_->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  label2_ = new QLabel(
      "Select or type a VISA Resource Name of RMC7300 that controls your power supplies and/or electronic loads.",
      this);
  label2_->setObjectName("Label2");
  label2_->setWordWrap(true);
  label1_ = new QLabel("&VISA Resource Name:", this);
  label1_->setObjectName("Label1");
  cboDevice_ = new ResourceNameBox(this);
  cboDevice_->setObjectName("cboDevice");
  cboDevice_->setEditable(true);
  cboDevice_->setInsertPolicy(QComboBox::NoInsert);
  label1_->setBuddy(cboDevice_);
  cmdIoCheck_ = new QPushButton("Check &Instrument ID", this);
  cmdIoCheck_->setObjectName("cmdIoCheck");
  cmdIoCheck_->setAutoDefault(false);
  txtIdnResponse_ = new ReplyField(this);
  txtIdnResponse_->setObjectName("txtIdnResponse");
  txtIdnResponse_->setReadOnly(true);
  cmdOK_ = new QPushButton("&OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setDefault(true);
  btnCancel_ = new QPushButton("&Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->addWidget(picture1_, 0, Qt::AlignTop);
  top->addWidget(label2_, 1);
  auto* check = new QHBoxLayout;
  check->addWidget(cmdIoCheck_);
  check->addWidget(txtIdnResponse_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(label1_);
  layout->addWidget(cboDevice_);
  layout->addLayout(check);
  layout->addLayout(buttons);

  connect(cmdIoCheck_, &QPushButton::clicked, this, &FrmOptions::CheckInstrumentId);
  connect(cmdOK_, &QPushButton::clicked, this, &FrmOptions::Ok);
  connect(btnCancel_, &QPushButton::clicked, this, &FrmOptions::reject);

  model_.Load();
  for (const std::string& resource : model_.Resources()) cboDevice_->addItem(QString::fromStdString(resource));
  // The stored name need not be one of the listed resources.
  cboDevice_->setEditText(QString::fromStdString(model_.DeviceText()));
}

void FrmOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The size its fields ask for (the widest resource name and reply readable
  // without scrolling) as far as the screen has room; then a fixed border.
  if (!testAttribute(Qt::WA_Resized)) os::qt::ResizeToLayout(*this);
  os::qt::CentreOnScreen(*this);
  setFixedSize(size());
}

void FrmOptions::CheckInstrumentId() {
  model_.SetDeviceText(cboDevice_->currentText().toStdString());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_.CheckInstrumentId();
  QApplication::restoreOverrideCursor();
  txtIdnResponse_->setText(QString::fromStdString(model_.IdnResponse()));
}

void FrmOptions::Ok() {
  model_.SetDeviceText(cboDevice_->currentText().toStdString());
  model_.Ok();
  done(QDialog::Accepted);
}

void FrmOptions::reject() {
  model_.Cancel();
  QDialog::reject();
}

}  // namespace options
