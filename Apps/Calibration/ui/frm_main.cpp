/*
 * Builds the calibration program's main window as a thin view over FrmMainModel. The constructor
 * hands the ports to the model, with the window itself as the model's dialog service, then builds
 * the widgets and menus. Each user action calls one model method and then Refresh, which copies
 * the model's FormState back into every widget. The refreshing_ flag stops the signals raised by
 * Refresh itself from going back into the model. The dialog methods build FrmCalib,
 * FrmManualDacSet, FrmOvp or a message box on the stack, run it through Exec so onDialogShown sees
 * it first, and return what it accepted.
 */
#include "frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs.h"
#include "intl.h"
#include "os/qt/centre_on_screen.h"
#include "os/qt/window_frame.h"
#include "os/ui_hooks.h"

namespace calib {
namespace {

constexpr const char* kDescription =
    "This program does the CALIBRATION for Analogue-controlled power supplies.  It is not needed to calibrate "
    "Digital-controlled models. Select NODE and CH you want to calibrate.";

// These are indices into buttons_, two per tab: tab t has its offset button at 2t and its
// full-scale button at 2t+1, as BuildTab stores them. For example, the OVP buttons are 4 and 5.
enum Button { kVoltageOffsetButton, kVoltageGainButton, kCurrentOffsetButton, kCurrentGainButton, kOvpOffsetButton,
              kOvpGainButton };

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A typed maximum: its characters go through the model's key filter.
class MaximumEdit : public QLineEdit {
 public:
  MaximumEdit(FrmMainModel& model, Quantity quantity, std::function<void()> refresh, QWidget* parent)
      : QLineEdit(parent), model_(model), quantity_(quantity), refresh_(std::move(refresh)) {
    // The decimal separator is read from the model at each check, so a changed separator applies
    // without rebuilding the field.
    setValidator(new KeyFilterValidator(
        [this](char key) { return AcceptMaximumKey(key, model_.Global().decimal); }, this));
  }

 protected:
  // The model decides each typed character. refresh_ runs even for a refused key, so the window
  // shows any state the model changed, such as a full-scale button being disabled. A taken key
  // reaches QLineEdit, whose textChanged then passes the new text to SetManualMaxText. Keys that
  // give 0 skip the model.
  void keyPressEvent(QKeyEvent* event) override {
    const char key = KeyPressChar(*event);
    if (key != 0) {
      const bool taken = model_.MaximumKeyPress(quantity_, key);
      refresh_();
      if (!taken) return;
    }
    QLineEdit::keyPressEvent(event);
  }

 private:
  FrmMainModel& model_;
  Quantity quantity_;
  std::function<void()> refresh_;
};

}  // namespace

FrmMain::FrmMain(FrmMainPorts ports) : ports_(std::move(ports)) {
  setObjectName("frmMain");
  setWindowTitle(kProgramTitle);
  FrmMainModel::Services s;
  s.createCatalogue = ports_.createCatalogue;
  s.control = ports_.control;
  s.boxes = ports_.boxes;
  s.devName = ports_.devName;
  s.dialogs = this;
  // With no options port, the model gets nullopt, as though the dialog had been cancelled.
  s.showOptionsDialog = [this]() -> std::optional<bool> {
    return ports_.showOptionsDialog ? ports_.showOptionsDialog(this) : std::nullopt;
  };
  s.openDocument = [](const std::string& path) { os::ui::ShellOpen(path); };
  s.readIntlSettings = ports_.readIntlSettings;
  s.programFolder = ports_.programFolder;
  s.backupFolder = ports_.backupFolder;
  // The model must exist before BuildWidgets, because BuildTab hands *model_ to each MaximumEdit.
  model_ = std::make_unique<FrmMainModel>(std::move(s));
  BuildWidgets();
  BuildMenus();
}

FrmMain::~FrmMain() {
  // unloaded_ makes sure Unload runs once, whether closeEvent has run or not.
  if (!unloaded_) model_->Unload();
}

bool FrmMain::Load() {
  // The widgets are refreshed and the window centred even when the load fails; the result is only
  // passed on.
  const bool loaded = model_->Load();
  Refresh();
  // Placed once the widgets shown at start-up are laid out: its size before
  // that is not the size it opens with.
  os::qt::CentreOnScreen(*this);
  return loaded;
}

void FrmMain::closeEvent(QCloseEvent* event) {
  if (!unloaded_) {
    model_->Unload();
    unloaded_ = true;
  }
  event->accept();
}

// ---------------------------------------------------------------- widgets

void FrmMain::BuildWidgets() {
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);

  auto* nodeLabel = new QLabel("&Node Address:", central);
  node_ = new QComboBox(central);
  node_->setObjectName("cboNodeAddress");
  // Nodes 1 to 9 get a leading space (" 5"), matching the model's node texts, which Refresh looks
  // up with findText.
  for (int n = 1; n <= 16; ++n) node_->addItem(n < 10 ? QString(" %1").arg(n) : QString::number(n));
  nodeLabel->setBuddy(node_);
  auto* channelLabel = new QLabel("&CH:", central);
  channel_ = new QComboBox(central);
  channel_->setObjectName("cboChannel");
  channelLabel->setBuddy(channel_);
  optionTypeName_ = new QLabel(central);
  optionTypeName_->setObjectName("lblOptionTypeName");
  optionTypeName_->setFrameShape(QFrame::Panel);
  optionTypeName_->setFrameShadow(QFrame::Sunken);
  powerSupplyName_ = new QLabel(central);
  powerSupplyName_->setObjectName("lblPowerSupplyName");
  powerSupplyName_->setFrameShape(QFrame::Panel);
  powerSupplyName_->setFrameShadow(QFrame::Sunken);
  // The board and model names are catalogue texts of up to about 30
  // characters; without a minimum the word-wrapped description lets the
  // layout squeeze them to a sliver.
  const int nameWidth = QFontMetrics(font()).averageCharWidth() * 30;
  optionTypeName_->setMinimumWidth(nameWidth);
  powerSupplyName_->setMinimumWidth(nameWidth);
  auto* description = new QLabel(kDescription, central);
  description->setObjectName("lblDescription");
  description->setWordWrap(true);

  grid->addWidget(nodeLabel, 0, 0);
  grid->addWidget(node_, 0, 1);
  grid->addWidget(new QLabel("Control Board:", central), 0, 2);
  grid->addWidget(optionTypeName_, 0, 3);
  grid->addWidget(channelLabel, 1, 0);
  grid->addWidget(channel_, 1, 1);
  grid->addWidget(new QLabel("Model:", central), 1, 2);
  grid->addWidget(powerSupplyName_, 1, 3);
  grid->addWidget(description, 2, 0, 1, 4);

  tabs_ = new QTabWidget(central);
  tabs_->setObjectName("tabMain");
  // Refresh and BuildTab address the tabs by these constants, so the addTab order must match their
  // values.
  tabs_->addTab(BuildTab(kVoltageTab), "Voltage");
  tabs_->addTab(BuildTab(kCurrentTab), "Current");
  tabs_->addTab(BuildTab(kOvpTab), "OVP");
  grid->addWidget(tabs_, 3, 0, 1, 4);
  setCentralWidget(central);

  status_ = new QLabel(this);
  status_->setObjectName("sbMainPanel2");
  statusBar()->setObjectName("sbMain");
  // An empty first panel comes before status_, which takes the stretch.
  statusBar()->addWidget(new QLabel(this));
  statusBar()->addWidget(status_, 1);

  // The combo boxes are drop-down lists: a user's choice is a click.
  connect(node_, &QComboBox::activated, this, [this](int) {
    if (refreshing_) return;
    model_->SelectNode(node_->currentText().toStdString());
    Refresh();
  });
  connect(channel_, &QComboBox::activated, this, [this](int) {
    if (refreshing_) return;
    model_->SelectChannel(channel_->currentText().toStdString());
    Refresh();
  });
  // currentChanged also fires on Refresh's own setCurrentIndex and setTabEnabled; the guard keeps
  // those from looping back into SelectTab.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
    if (refreshing_) return;
    model_->SelectTab(tab);
    Refresh();
  });
  const Point points[] = {Point::kVoltageOffset, Point::kVoltageGain, Point::kCurrentOffset, Point::kCurrentGain};
  // buttons_ is already filled by the BuildTab calls above. points is indexed by the Button value,
  // so its order must follow the enum.
  for (int b = kVoltageOffsetButton; b <= kCurrentGainButton; ++b) {
    connect(buttons_[b], &QPushButton::clicked, this, [this, point = points[b]] {
      model_->CalibrationPoint(point);
      Refresh();
    });
  }
  connect(buttons_[kOvpOffsetButton], &QPushButton::clicked, this, [this] {
    model_->OvpOffsetClick();
    Refresh();
  });
  connect(buttons_[kOvpGainButton], &QPushButton::clicked, this, [this] {
    model_->OvpGainClick();
    Refresh();
  });
  for (int q = 0; q < 2; ++q) {
    // textChanged also fires on a paste the validator accepts and on Refresh's setText; the latter
    // is ignored. A refused paste leaves the text unchanged, so nothing is sent.
    connect(maxTexts_[q], &QLineEdit::textChanged, this, [this, q](const QString& text) {
      if (refreshing_) return;
      model_->SetManualMaxText(q == 0 ? Quantity::kVoltage : Quantity::kCurrent, text.toStdString());
      Refresh();
    });
  }
}

QWidget* FrmMain::BuildTab(int tab) {
  // The page has no parent until addTab reparents it.
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  const char* offsetNames[] = {"btnVoltageOffset", "btnCurrentOffset", "btnOVPOffset"};
  const char* gainNames[] = {"btnVoltageGain", "btnCurrentGain", "btnOVPGain"};
  auto* offset = new QPushButton("&Offset", page);
  offset->setObjectName(offsetNames[tab]);
  auto* gain = new QPushButton("&Full scale", page);
  gain->setObjectName(gainNames[tab]);
  buttons_[2 * tab] = offset;
  buttons_[2 * tab + 1] = gain;
  grid->addWidget(offset, 0, 0);
  grid->addWidget(gain, 1, 0);
  // The OVP tab has only its two buttons, with no result labels or maximum field.
  if (tab == kOvpTab) {
    grid->setColumnStretch(1, 1);
    return page;
  }
  const char* resultNames[2][2] = {{"lblVoltageOffset", "lblVoltageGain"}, {"lblCurrentOffset", "lblCurrentGain"}};
  const char* unitNames[2][2] = {{"lblOffsetV", "lblGainV"}, {"lblOffsetA", "lblGainA"}};
  for (int r = 0; r < 2; ++r) {
    auto* result = new QLabel(page);
    result->setObjectName(resultNames[tab][r]);
    result->setFrameShape(QFrame::Panel);
    result->setFrameShadow(QFrame::Sunken);
    result->setMinimumWidth(90);
    auto* unit = new QLabel(tab == kVoltageTab ? "V" : "A", page);
    unit->setObjectName(unitNames[tab][r]);
    // The results and units use the same 2*tab+r slots as the first four buttons.
    results_[2 * tab + r] = result;
    units_[2 * tab + r] = unit;
    grid->addWidget(result, r, 1);
    grid->addWidget(unit, r, 2);
  }
  auto* maxLabel = new QLabel(tab == kVoltageTab ? "Max &Voltage[V]:" : "Max &Current[A]:", page);
  maxLabel->setObjectName(tab == kVoltageTab ? "lblManualMaxVoltage" : "lblManualMaxCurrent");
  auto* maxText = new MaximumEdit(*model_, tab == kVoltageTab ? Quantity::kVoltage : Quantity::kCurrent,
                                  [this] { Refresh(); }, page);
  maxText->setObjectName(tab == kVoltageTab ? "txtManualMaxVoltage" : "txtManualMaxCurrent");
  maxText->setToolTip("MaxVoltage Set. Manual Mode Only");
  maxLabel->setBuddy(maxText);
  // The fields are indexed by tab, so slot 0 is voltage and slot 1 is current, which Refresh and
  // the textChanged hookup rely on.
  maxLabels_[tab] = maxLabel;
  maxTexts_[tab] = maxText;
  grid->addWidget(maxLabel, 2, 0);
  grid->addWidget(maxText, 2, 1);
  grid->setColumnStretch(3, 1);
  return page;
}

void FrmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  // Exit goes through close(), so closeEvent unloads the model.
  file->addAction("&Exit", this, [this] { close(); })->setObjectName("mnuFileExit");
  QMenu* instrument = menuBar()->addMenu("&Instrument");
  instrument->addAction("&Options...", this, [this] {
    model_->Options();
    Refresh();
  })->setObjectName("mnuInstrumentOptions");
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("How To Calibrate", this, [this] { model_->HelpDoc(); })->setObjectName("mnuHelpDoc");
  help->addSeparator();
  help->addAction("&About RMC7300 Utilities...", this, [this] { model_->About(); })->setObjectName("mnuHelpAbout");
}

void FrmMain::Refresh() {
  refreshing_ = true;
  const FormState& f = model_->State();
  if (f.nodeAddress) {
    // findText gives -1 for an unknown node, which leaves the combo with no selection.
    node_->setCurrentIndex(node_->findText(Q(*f.nodeAddress)));
  } else {
    node_->setCurrentIndex(-1);
  }
  QStringList items;
  for (const auto& item : f.channelItems) items << Q(item);
  QStringList current;
  for (int i = 0; i < channel_->count(); ++i) current << channel_->itemText(i);
  // The list is rebuilt only when the items differ, so an unchanged list keeps its current row.
  if (current != items) {
    channel_->clear();
    channel_->addItems(items);
  }
  channel_->setCurrentIndex(f.channel ? channel_->findText(Q(*f.channel)) : -1);
  channel_->setEnabled(f.channelEnabled);
  optionTypeName_->setText(Q(f.optionTypeName));
  powerSupplyName_->setText(Q(f.powerSupplyName));
  status_->setText(Q(f.statusDevName));

  tabs_->setEnabled(f.tabsEnabled);
  tabs_->setTabEnabled(kVoltageTab, f.voltageTabOffered);
  tabs_->setTabEnabled(kOvpTab, f.ovpTabOffered);
  // The currentChanged this raises is ignored, because refreshing_ is set.
  tabs_->setCurrentIndex(f.selectedTab);
  const bool enabled[] = {f.voltageOffsetEnabled, f.voltageGainEnabled, f.currentOffsetEnabled,
                          f.currentGainEnabled,   f.ovpOffsetEnabled,   f.ovpGainEnabled};
  // The six values follow the Button enum order used to index buttons_.
  for (int b = 0; b < 6; ++b) buttons_[b]->setEnabled(enabled[b]);
  const std::string* results[] = {&f.voltageOffsetResult, &f.voltageGainResult, &f.currentOffsetResult,
                                  &f.currentGainResult};
  for (int r = 0; r < 4; ++r) {
    results_[r]->setText(Q(*results[r]));
    results_[r]->setVisible(f.resultLabelsVisible);
    units_[r]->setVisible(f.resultLabelsVisible);
  }
  for (int q = 0; q < 2; ++q) {
    maxLabels_[q]->setVisible(f.manualMaxVisible);
    maxTexts_[q]->setVisible(f.manualMaxVisible);
    const std::string& text = q == 0 ? f.manualMaxVoltage : f.manualMaxCurrent;
    // setText runs only on a change, because it moves the cursor and emits textChanged; comparing
    // first keeps the cursor where the user is typing.
    if (maxTexts_[q]->text() != Q(text)) maxTexts_[q]->setText(Q(text));
  }
  switch (f.focus) {
    case FormState::Focus::kNodeAddress: node_->setFocus(); break;
    case FormState::Focus::kChannel: channel_->setFocus(); break;
    case FormState::Focus::kManualMaxVoltage: maxTexts_[0]->setFocus(); break;
    case FormState::Focus::kManualMaxCurrent: maxTexts_[1]->setFocus(); break;
    case FormState::Focus::kNone: break;
  }
  // A focus request is used once: it is cleared here so the next Refresh does not move focus
  // again.
  model_->MutableState().focus = FormState::Focus::kNone;
  refreshing_ = false;
  // Manual mode, chosen once the window is open, shows the typed maximum
  // below the calibration buttons: the window makes room for it.
  os::qt::GrowToContents(*this);
}

// ---------------------------------------------------------------- dialogs

int FrmMain::Exec(QDialog& dialog) {
  // The hook sees the dialog before exec starts its loop, so it can queue work such as an accept
  // for that loop to run.
  if (onDialogShown) onDialogShown(&dialog);
  return dialog.exec();
}

void FrmMain::Message(const std::string& text, Icon icon) {
  // kInformation maps to Information, kExclamation to Warning, and any other icon to no icon.
  QMessageBox box(icon == Icon::kInformation   ? QMessageBox::Information
                  : icon == Icon::kExclamation ? QMessageBox::Warning
                                               : QMessageBox::NoIcon,
                  kProgramTitle, Q(text), QMessageBox::Ok, this);
  os::qt::FitTitle(box);
  Exec(box);
}

std::optional<double> FrmMain::Measure(const std::string& caption, const std::string& prompt, double lowerLimit,
                                       double upperLimit) {
  // The separator is read when the dialog opens; ports_.boxes is dereferenced, so it must be set.
  FrmCalib dialog(caption, prompt, lowerLimit, upperLimit, model_->Global().decimal, *ports_.boxes, this);
  Exec(dialog);
  return dialog.Accepted();
}

std::optional<double> FrmMain::ManualDac(const std::string& caption) {
  FrmManualDacSet dialog(caption, model_->Global().decimal, this);
  Exec(dialog);
  return dialog.Accepted();
}

void FrmMain::RunOvpDialog(const std::string& caption) {
  com::ComPtr<IDispatch> whirl;
  try {
    // Only std::exception is caught. On a failure whirl stays null, and FrmOvp then runs with
    // NoIndicator.
    if (ports_.createWhirl) whirl = ports_.createWhirl();
  } catch (const std::exception&) {
    // Without the indicator the search runs all the same.
  }
  FrmOvp dialog(caption, *model_, whirl, this);
  Exec(dialog);
}

void FrmMain::Beep() { QApplication::beep(); }

void FrmMain::BusyPointer(bool busy) {
  // Each busy call pushes one wait cursor and counts it. A single not-busy call pops every one, so
  // nested busy calls end with one call.
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else {
    while (busyDepth_ > 0) {
      QApplication::restoreOverrideCursor();
      --busyDepth_;
    }
  }
}

}  // namespace calib
