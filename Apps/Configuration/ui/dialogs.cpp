/*
 * Qt dialogs that show and drive separate model objects: a wait dialog, a node search,
 * special-order supply entry and model selection. Each constructor builds the widgets, gives them
 * object names and copies the model's state into them with Sync or direct setters. User actions go
 * to the model first, and the dialog accepts only once the model reports Closed. Each reject
 * override calls into the model before or instead of closing. The helpers in the anonymous
 * namespace build the service-button pictures, plain buttons, picture-and-text rows and the
 * OK/Cancel row that the dialogs share.
 */
#include "dialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "os/qt/centre_on_screen.h"
#include "os/qt/window_frame.h"

namespace wizard {
namespace {

// With CustomizeWindowHint, only the listed hints show, so these dialogs get a title and a close
// button but no minimize or maximize button.
constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The service-button pictures: a board (picture 0) and a finger over its
// button at four heights (pictures 1-4), drawn here.
QPixmap PushButtonPicture(int index) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (index == 0) {
    p.setBrush(QColor(40, 120, 60));
    p.drawRect(2, 18, 28, 12);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(12, 20, 8, 8);
  } else {
    p.setBrush(QColor(230, 190, 150));
    // The finger's top moves down 3 pixels per picture: picture 1 starts at y 5 and picture 4 at y
    // 14, ending at 26. Stacked in one frame, it then reaches the board's rows 18 to 30 from
    // picture 0.
    p.drawRoundedRect(13, 2 + 3 * index, 6, 12, 3, 3);
  }
  return pixmap;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Without auto-default, focusing this button does not make it the default, so Enter still goes
  // to the dialog's default button.
  button->setAutoDefault(false);
  return button;
}

// A dialog's picture with its instruction beside it.
QHBoxLayout* PictureAndText(QWidget* dialog, QStyle::StandardPixmap icon, const char* text) {
  auto* picture = new QLabel(dialog);
  picture->setPixmap(dialog->style()->standardIcon(icon).pixmap(32, 32));
  auto* row = new QHBoxLayout;
  row->addWidget(picture, 0, Qt::AlignTop);
  row->addWidget(new QLabel(text, dialog), 1);
  return row;
}

// OK (the default button) and Cancel at the right, wired to `ok` and to reject().
QHBoxLayout* OkCancel(QDialog* dialog, const char* okName, const char* cancelName, std::function<void()> ok) {
  auto* okButton = new QPushButton("OK", dialog);
  okButton->setObjectName(okName);
  okButton->setDefault(true);
  auto* cancel = Button(cancelName, "Cancel", dialog);
  // The dialog is the connection's context, so `ok` is not called after the dialog is destroyed.
  QObject::connect(okButton, &QPushButton::clicked, dialog, std::move(ok));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(okButton);
  row->addWidget(cancel);
  return row;
}

}  // namespace

// ------------------------------------------------------------ wait dialogs

FrmConnectDlg::FrmConnectDlg(WaitDialog& model, QWidget* parent) : QDialog(parent, kFixedDialog), model_(model) {
  // Only the ServiceButton kind gets the picture frame, and the kind also chooses the object name.
  const bool pictures = model.GetKind() == WaitDialog::Kind::ServiceButton;
  setObjectName(pictures ? "frmConnectDlg" : "frmConnect0Dlg");
  setWindowTitle(Q(model.Caption()));
  setModal(true);
  auto* label = new QLabel(model.Label(), this);
  label->setObjectName("Label1");
  auto* cancel = Button("cmdConnectCancel", "Cancel", this);
  auto* layout = new QVBoxLayout(this);
  if (pictures) {
    auto* frame = new QWidget(this);
    frame->setFixedSize(40, 36);
    // Every picture gets the same geometry, so they lie one over another and Sync's visibility
    // flags decide which show.
    for (int i = 0; i < WaitDialog::kPictures; ++i) {
      imgPushBtn_[static_cast<size_t>(i)] = new QLabel(frame);
      imgPushBtn_[static_cast<size_t>(i)]->setObjectName(QString("imgPushBtn%1").arg(i));
      imgPushBtn_[static_cast<size_t>(i)]->setPixmap(PushButtonPicture(i));
      imgPushBtn_[static_cast<size_t>(i)]->setGeometry(4, 2, 32, 32);  // close together, one over the other
    }
    auto* row = new QHBoxLayout;
    row->addWidget(frame);
    row->addWidget(label, 1);
    layout->addLayout(row);
  } else {
    layout->addWidget(label);
  }
  layout->addWidget(cancel, 0, Qt::AlignRight);
  // SetFixedSize makes the dialog take its layout's size hint and prevents resizing.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(cancel, &QPushButton::clicked, this, &FrmConnectDlg::reject);
  connect(&timer1_, &QTimer::timeout, this, &FrmConnectDlg::Tick);
  // Syncing before the first show makes the initial picture visibility match the model.
  Sync();
  os::qt::FitTitle(*this);
}

void FrmConnectDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  os::qt::CentreOnScreen(*this);
  // The timer starts only when the dialog is shown and only if the model wants ticks.
  if (model_.TimerEnabled()) timer1_.start(WaitDialog::kTimerIntervalMs);
}

void FrmConnectDlg::Tick() {
  // The timer stops while the tick runs: an error box inside it must not see further ticks.
  timer1_.stop();
  model_.Tick();
  Sync();
  // A closed model ends the dialog; otherwise the timer restarts only if the model still enables
  // it, so the model can stop the ticks itself.
  if (model_.Closed()) accept();
  else if (model_.TimerEnabled()) timer1_.start(WaitDialog::kTimerIntervalMs);
}

// Null entries are skipped, so Sync is harmless when no pictures were created.
void FrmConnectDlg::Sync() {
  for (int i = 0; i < WaitDialog::kPictures; ++i)
    if (QLabel* picture = imgPushBtn_[static_cast<size_t>(i)]) picture->setVisible(model_.PictureVisible(i));
}

// Stopping the timer first keeps a queued tick from reaching a model that has just been cancelled.
// Escape also arrives here.
void FrmConnectDlg::reject() {
  timer1_.stop();
  model_.Cancel();
  QDialog::reject();
}

// ------------------------------------------------------------ node search

FrmProgressDlg::FrmProgressDlg(NodeSearch& model, QWidget* parent) : QDialog(parent, kFixedDialog), model_(model) {
  setObjectName("frmProgressDlg");
  setWindowTitle(NodeSearch::kCaption);
  setModal(true);
  pgbarNodeCount_ = new QProgressBar(this);
  pgbarNodeCount_->setObjectName("pgbarNodeCount");
  pgbarNodeCount_->setRange(0, NodeSearch::kProgressMax);
  pgbarNodeCount_->setMinimumWidth(300);
  auto* cancel = Button("cmdCancel", "Cancel", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pgbarNodeCount_);
  layout->addWidget(cancel, 0, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Cancel only tells the model to cancel and does not close the dialog; the dialog closes after
  // Activate returns and the model reports Closed.
  connect(cancel, &QPushButton::clicked, this, [this] { model_.Cancel(); });
  Sync();
  os::qt::FitTitle(*this);
}

void FrmProgressDlg::Sync() { pgbarNodeCount_->setValue(model_.Progress()); }

void FrmProgressDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  os::qt::CentreOnScreen(*this);
  // A zero-delay single shot defers Activate to the event loop, so the show event finishes before
  // the model runs.
  QTimer::singleShot(0, this, [this] {
    model_.Activate();
    Sync();
    if (model_.Closed()) accept();
  });
}

void FrmProgressDlg::closeEvent(QCloseEvent* event) {
  // While the model refuses to unload, the close request is ignored and the dialog stays open.
  if (!model_.QueryUnload()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void FrmProgressDlg::reject() {
  // Escape closes only when the model allows it; otherwise it becomes a cancel request and the
  // dialog stays open.
  if (model_.QueryUnload()) QDialog::reject();
  else model_.Cancel();
}

// ------------------------------------------------------------ special order

FrmSupInfoDlg::FrmSupInfoDlg(SupInfoDialog& model, QWidget* parent) : QDialog(parent, kFixedDialog), model_(model) {
  setObjectName("frmSupInfoDlg");
  setWindowTitle(SupInfoDialog::kCaption);
  setModal(true);
  // The lambda assigns the new line edit and combo through the reference parameters, so the member
  // pointers are set by the two calls below.
  auto box = [this](const char* title, const char* valueText, const char* name, QLineEdit*& text, const char* comboName,
                    QComboBox*& combo) {
    auto* group = new QGroupBox(title, this);
    auto* form = new QFormLayout(group);
    text = new QLineEdit(group);
    text->setObjectName(name);
    combo = new QComboBox(group);
    combo->setObjectName(comboName);
    combo->setEditable(true);
    // The combo is editable, so a value not in kFormatNames can be typed. NoInsert keeps a typed
    // value out of the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view entry : kFormatNames) combo->addItem(QString::fromUtf8(entry.data(), static_cast<int>(entry.size())));
    form->addRow(valueText, text);
    form->addRow("Decimal Point", combo);
    return group;
  };
  QGroupBox* voltage = box("&Voltage Infomation", "Max Voltage [V]", "txtMaxVoltage", txtMaxVoltage_, "cmbFormatV", cmbFormatV_);
  QGroupBox* current = box("&Currnet Infomation", "Max Current [A]", "txtMaxCurrent", txtMaxCurrent_, "cmbFormatA", cmbFormatA_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(PictureAndText(this, QStyle::SP_MessageBoxInformation,
                                   "You need input information of special order supply."));
  layout->addWidget(voltage);
  layout->addWidget(current);
  layout->addLayout(OkCancel(this, "cmdSupInfoOk", "cmdSupInfoCancel", [this] { Ok(); }));
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The fields are filled only after both boxes exist, because the pointers are set inside the
  // lambda.
  txtMaxVoltage_->setText(Q(model_.maxVoltage));
  txtMaxCurrent_->setText(Q(model_.maxCurrent));
  cmbFormatV_->setEditText(Q(model_.formatV));
  cmbFormatA_->setEditText(Q(model_.formatA));
  os::qt::FitTitle(*this);
}

void FrmSupInfoDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  os::qt::CentreOnScreen(*this);
}

void FrmSupInfoDlg::Ok() {
  // All four texts are copied before model_.Ok. If the model does not report Closed afterwards,
  // the dialog stays open with the entries as typed.
  model_.maxVoltage = txtMaxVoltage_->text().toStdString();
  model_.maxCurrent = txtMaxCurrent_->text().toStdString();
  model_.formatV = cmbFormatV_->currentText().toStdString();
  model_.formatA = cmbFormatA_->currentText().toStdString();
  model_.Ok();
  if (model_.Closed()) accept();
}

void FrmSupInfoDlg::reject() {
  model_.Cancel();
  QDialog::reject();
}

// ------------------------------------------------------------ select model

FrmSelectModelDlg::FrmSelectModelDlg(SelectModelDialog& model, QWidget* parent)
    : QDialog(parent, kFixedDialog), model_(model) {
  setObjectName("frmSelectModelDlg");
  setWindowTitle("Select Model");
  setModal(true);
  auto* seriesLabel = new QLabel("&Series", this);
  lstSeriesName_ = new QListWidget(this);
  lstSeriesName_->setObjectName("lstSeriesName");
  seriesLabel->setBuddy(lstSeriesName_);
  auto* modelLabel = new QLabel("&Model Name", this);
  lstModelName_ = new QListWidget(this);
  lstModelName_->setObjectName("lstModelName");
  modelLabel->setBuddy(lstModelName_);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(seriesLabel);
  left->addWidget(lstSeriesName_);
  auto* right = new QVBoxLayout;
  right->addWidget(modelLabel);
  right->addWidget(lstModelName_);
  lists->addLayout(left);
  lists->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(PictureAndText(this, QStyle::SP_FileDialogDetailedView,
                                   "Select a Series name and then pick up a Model Name of it."));
  layout->addLayout(lists);
  layout->addLayout(OkCancel(this, "cmdOk", "cmdCancel", [this] { Ok(); }));
  // The size is fixed directly here, unlike the other dialogs, which take theirs from the layout.
  setFixedSize(480, 320);

  // Changing the series updates the model and then Sync refreshes the model list for the new
  // series.
  connect(lstSeriesName_, &QListWidget::currentRowChanged, this, [this](int row) {
    model_.ClickSeries(row);
    Sync();
  });
  // Picking a model only updates the model's choice; the lists do not need rebuilding.
  connect(lstModelName_, &QListWidget::currentRowChanged, this, [this](int row) { model_.SelectModel(row); });
  connect(lstModelName_, &QListWidget::itemDoubleClicked, this, &FrmSelectModelDlg::Ok);
  for (const std::string& name : model_.SeriesNames()) lstSeriesName_->addItem(Q(name));
  Sync();
  os::qt::FitTitle(*this);
}

void FrmSelectModelDlg::Sync() {
  // Blocking signals keeps setCurrentRow and clear from firing currentRowChanged, which would call
  // ClickSeries or SelectModel again while Sync runs.
  const QSignalBlocker series(lstSeriesName_);
  const QSignalBlocker models(lstModelName_);
  lstSeriesName_->setCurrentRow(model_.SeriesIndex());
  QStringList names;
  for (const std::string& name : model_.ModelNames()) names << Q(name);
  QStringList shown;
  for (int i = 0; i < lstModelName_->count(); ++i) shown << lstModelName_->item(i)->text();
  // The list is rebuilt only when the names differ. Re-selecting the same series therefore leaves
  // the shown items untouched.
  if (shown != names) {
    lstModelName_->clear();
    lstModelName_->addItems(names);
  }
  lstModelName_->setCurrentRow(model_.ModelIndex());
}

void FrmSelectModelDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  os::qt::CentreOnScreen(*this);
}

// Double-clicking a model also arrives here. The dialog accepts only when the model reports itself
// closed.
void FrmSelectModelDlg::Ok() {
  model_.Ok();
  if (model_.Closed()) accept();
}

void FrmSelectModelDlg::reject() {
  model_.Cancel();
  QDialog::reject();
}

}  // namespace wizard
