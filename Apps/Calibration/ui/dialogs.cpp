/*
 * Builds the calibration program's modal dialogs and the key filtering they share. A key press is
 * first reduced by KeyPressChar to one character, which the edit's filter accepts or refuses. Text
 * that arrives another way, such as a paste or a drop, goes through KeyFilterValidator with the
 * same filter. FrmCalib and FrmManualDacSet each lay out a prompt, a filtered text box, OK and
 * Cancel. Their Ok checks the text and then either keeps the value and accepts, or reports an
 * error and stays open. FrmOvp starts the OVP search once it first shows, pumps events while the
 * model ramps, and turns Cancel, Esc and the close box into a cancel of the running search.
 */
#include "dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "calbackup/messages.h"
#include "com_services.h"
#include "dialog_checks.h"
#include "intl.h"
#include "os/qt/centre_on_screen.h"
#include "os/qt/window_frame.h"
#include "whirl_widget.h"

namespace calib {

char KeyPressChar(const QKeyEvent& event) {
  // Backspace is checked before its text, because that text is a control character below 32, which
  // the next check would turn into 0 and let past every filter.
  if (event.key() == Qt::Key_Backspace) return 8;
  const QString text = event.text();
  // Empty or multi-character text (arrows, Delete, dead keys) gives 0, and the caller lets it
  // through without asking the filter.
  if (text.size() != 1 || text[0].unicode() < 32) return 0;
  return text[0].unicode() < 127 ? static_cast<char>(text[0].unicode()) : 127;  // outside ASCII: never taken
}

KeyFilterValidator::KeyFilterValidator(std::function<bool(char)> accept, QObject* parent)
    : QValidator(parent), accept_(std::move(accept)) {}

// The whole resulting text is checked, not just the new characters, and the answer is only Invalid
// or Acceptable. A refused edit is dropped and the old text stays; for example, pasting "1,5" into
// an empty measurement field leaves it empty. An empty string is Acceptable, so clearing is always
// allowed.
QValidator::State KeyFilterValidator::validate(QString& input, int&) const {
  for (const QChar c : input) {
    const char16_t u = c.unicode();
    if (u < 32 || u >= 127 || !accept_(static_cast<char>(u))) return Invalid;
  }
  return Acceptable;
}

// A line edit whose typed characters pass a key filter; other keys (moves,
// Delete) are not key presses in the filter's sense and pass. Text that comes
// in otherwise passes the same filter (KeyFilterValidator).
class KeyFilteredEdit : public QLineEdit {
 public:
  KeyFilteredEdit(std::function<bool(char)> accept, QWidget* parent) : QLineEdit(parent), accept_(std::move(accept)) {
    // The validator gets its own copy of the filter and is parented to the edit, so it is deleted
    // with it.
    setValidator(new KeyFilterValidator(accept_, this));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const char key = KeyPressChar(*event);
    // A refused key is swallowed after the beep, so the base class never inserts it; keys that
    // give 0 skip the filter.
    if (key != 0 && !accept_(key)) {
      QApplication::beep();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }

 private:
  std::function<bool(char)> accept_;
};

namespace {

QPushButton* Button(const char* text, QWidget* parent, const char* name) {
  auto* button = new QPushButton(text, parent);
  // The object name lets the buttons be found by name, as the tests do.
  button->setObjectName(name);
  return button;
}

// A prompt and its text box above OK (the default) and Cancel.
void LayOutEntryDialog(QDialog* dialog, QLabel* label, QLineEdit* text, const std::function<void()>& ok) {
  auto* okButton = Button("OK", dialog, "btnOK");
  auto* cancel = Button("Cancel", dialog, "btnCancel");
  // Enter runs the ok callback, not accept(), so the text is always checked before the dialog can
  // close.
  okButton->setDefault(true);
  // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
  QObject::connect(okButton, &QPushButton::clicked, dialog, ok);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* grid = new QGridLayout(dialog);
  grid->addWidget(label, 0, 0);
  grid->addWidget(text, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 1, 0, 1, 2);
}

}  // namespace

// ---------------------------------------------------------------- frmCalib

FrmCalib::FrmCalib(const std::string& caption, const std::string& prompt, double lowerLimit, double upperLimit,
                   std::string decimal, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), lower_(lowerLimit), upper_(upperLimit), decimal_(std::move(decimal)), boxes_(boxes) {
  setObjectName("frmCalib");
  setWindowTitle(QString::fromStdString(caption));
  auto* label = new QLabel(QString::fromStdString(prompt), this);
  label->setObjectName("lblMesureData");
  // The filter reads decimal_, which is already set by the initialiser list before this runs.
  text_ = new KeyFilteredEdit([this](char key) { return AcceptMeasureKey(key, decimal_); }, this);
  text_->setObjectName("txtMeasureData");
  LayOutEntryDialog(this, label, text_, [this] { Ok(); });
  os::qt::DialogFrame(*this);
  // The size is settled before centring, so the centre is worked out from the size the dialog
  // opens with.
  adjustSize();
  os::qt::CentreOnScreen(*this);
}

void FrmCalib::Ok() {
  // check.value is set only for text that passes. In the tests, 99 against the limits -1.8 and
  // 21.6 gives code 3102 and clears the text.
  const DialogCheck check = CheckMeasureText(text_->text().toStdString(), lower_, upper_, decimal_);
  if (check.value) {
    accepted_ = check.value;
    accept();
    return;
  }
  // The error goes through the injected MessageBoxes, so whoever supplied them sees the code.
  boxes_.ShowErrorBox(check.code, std::string(calbackup::GetErrMsg(check.code)));
  if (check.clearText) text_->clear();
  text_->setFocus();
}

// ---------------------------------------------------------------- frmManualDacSet

FrmManualDacSet::FrmManualDacSet(const std::string& caption, std::string decimal, QWidget* parent)
    : QDialog(parent), decimal_(std::move(decimal)) {
  setObjectName("frmManualDacSet");
  setWindowTitle(QString::fromStdString(caption));
  auto* label = new QLabel("&Dac Value:", this);
  label->setObjectName("lblManualDacData");
  text_ = new KeyFilteredEdit([](char key) { return AcceptDacKey(key); }, this);
  text_->setObjectName("txtManualDacData");
  label->setBuddy(text_);
  LayOutEntryDialog(this, label, text_, [this] { Ok(); });
  os::qt::DialogFrame(*this);
}

void FrmManualDacSet::Ok() {
  const DialogCheck check = CheckManualDacText(text_->text().toStdString(), decimal_);
  if (check.value) {
    accepted_ = check.value;
    accept();
    return;
  }
  // This dialog shows its own box rather than using MessageBoxes: the invalid code picks the
  // empty-value text, and any other code picks the range text.
  QMessageBox box(QMessageBox::Warning, kProgramTitle,
                  check.code == calbackup::kMsgManualDacInvalid ? kManualDacEmptyText : kManualDacRangeText,
                  QMessageBox::Ok, this);
  // The title is fitted before exec, so the caption is shown whole.
  os::qt::FitTitle(box);
  box.exec();
  if (check.clearText) text_->clear();
  text_->setFocus();
}

// ---------------------------------------------------------------- frmOVP

namespace {

// Lets the queued events run during the ramp: Cancel, the indicator, painting.
class QtEventPump : public EventPump {
 public:
  void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
};

class NoIndicator : public BusyIndicator {
 public:
  void Reset() override {}
  void Run() override {}
  void Stop() override {}
};

}  // namespace

FrmOvp::FrmOvp(const std::string& caption, FrmMainModel& main, com::ComPtr<IDispatch> whirl, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmOVP");
  setWindowTitle(QString::fromStdString(caption));
  if (whirl) {
    // Without a whirl control, NoIndicator stands in, so the model can call Reset, Run and Stop
    // either way.
    indicator_ = std::make_unique<WhirlIndicator>(whirl);
  } else {
    indicator_ = std::make_unique<NoIndicator>();
  }
  // indicator_ and pump_ are built before model_, which holds references to both. They are
  // declared before model_, so the model is destroyed first.
  pump_ = std::make_unique<QtEventPump>();
  model_ = std::make_unique<FrmOvpModel>(main, *indicator_, *pump_);

  auto* running = new QLabel("Running:", this);
  running->setObjectName("Label1");
  whirl_ = new WhirlWidget(whirl, this);
  auto* cancel = Button("Cancel", this, "btnCancel");
  connect(cancel, &QPushButton::clicked, this, [this] { CancelClicked(); });
  dacV_ = new QLabel(this);
  dacV_->setObjectName("lblDebugDacV");
  dacOvp_ = new QLabel(this);
  dacOvp_->setObjectName("lblDebugDacOVP");
  fau_ = new QLabel("FAU?", this);
  fau_->setObjectName("lblDebugFAU");
  auto* row = new QHBoxLayout;
  row->addWidget(running);
  row->addWidget(whirl_);
  row->addStretch();
  row->addWidget(cancel);
  auto* debug = new QHBoxLayout;
  debug->addWidget(dacV_);
  debug->addWidget(dacOvp_);
  debug->addWidget(fau_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(debug);
  os::qt::DialogFrame(*this);
  adjustSize();
  os::qt::CentreOnScreen(*this);
}

FrmOvp::~FrmOvp() = default;

void FrmOvp::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent comes again after a hide or restore; started_ makes sure the search runs at most
  // once.
  if (started_) return;
  started_ = true;
  // Deferring to the event loop lets the show finish and exec's loop start before the long,
  // blocking search begins.
  QTimer::singleShot(0, this, [this] { Activate(); });
}

void FrmOvp::Activate() {
  // model_->Activate runs the ramp synchronously and pumps events through QtEventPump, so the
  // debug timer ticks every 100 ms. The timer lives on the stack and stops when Activate returns.
  activating_ = true;
  QTimer debug;
  connect(&debug, &QTimer::timeout, this, [this] { ShowDebug(); });
  debug.start(100);
  model_->Activate();
  // activating_ is cleared before accept, so from here on a close or Esc closes normally.
  activating_ = false;
  model_->Unload();
  accept();
}

void FrmOvp::ShowDebug() {
  dacV_->setText(QString::fromStdString(model_->debugDacV));
  dacOvp_->setText(QString::fromStdString(model_->debugDacOvp));
  fau_->setText(QString::fromStdString(model_->debugFau));
}

void FrmOvp::CancelClicked() {
  if (model_->Running()) model_->Cancel();
}

// Closing from the frame (or Esc) while the ramp runs ends it like Cancel;
// the dialog closes when the search has returned.
void FrmOvp::closeEvent(QCloseEvent* event) {
  // While the search runs, the close is refused and only a cancel is requested; Activate accepts
  // the dialog once the model returns.
  if (activating_) {
    CancelClicked();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void FrmOvp::reject() {
  // Esc reaches reject; during the search it cancels instead of closing, for the same reason.
  if (activating_) {
    CancelClicked();
    return;
  }
  QDialog::reject();
}

}  // namespace calib
