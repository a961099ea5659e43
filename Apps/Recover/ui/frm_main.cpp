/*
 * Builds the recovery window's widgets and menus and passes each user action to FrmMainModel. Menu
 * commands, node picks and Recover clicks all go through Run, which runs the model command and
 * then Sync. Sync copies the model's WindowState into the widgets: node index, board name, Recover
 * enabled and device name. The constructor turns the ports into the model's services and gives the
 * window itself as the ui, through which the model sets the busy pointer and shows messages. Load,
 * called after construction, fixes the window's size and centres it before running the model's own
 * load.
 */
#include "frm_main.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "os/qt/centre_on_screen.h"
#include "os/qt/window_frame.h"

namespace recover {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kIconSize = 32;
constexpr int kBoardLabelWidth = 200;  // room for the longest module name of the catalogue

}  // namespace

FrmMain::FrmMain(FrmMainPorts ports, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ports_(std::move(ports)) {
  setObjectName("FrmMain");
  FrmMainModel::Services services;
  services.createCatalogue = ports_.createCatalogue;
  services.createControl = ports_.createControl;
  services.boxes = ports_.boxes;
  services.devName = ports_.devName;
  services.ui = this;
  // An unset port yields false, so the model never sees OK from a dialog that was not shown; the
  // dialog gets this window as its parent.
  services.showOptionsDialog = [this] { return ports_.showOptionsDialog && ports_.showOptionsDialog(this); };
  services.backupFolder = ports_.backupFolder;
  services.programFolder = ports_.programFolder;
  // The model has to exist before BuildClientArea, which fills the node list from NodeItems, and
  // before Sync, which reads State.
  model_ = std::make_unique<FrmMainModel>(std::move(services));

  setWindowTitle(kCaption);
  BuildMenus();
  BuildClientArea();
  // Shows the model's state before Load, so the widgets are consistent from the start.
  Sync();
}

FrmMain::~FrmMain() {
  // A wait cursor still pushed at destruction is popped here, so the application's override cursor
  // stack is left as it was found.
  if (busyShown_) QApplication::restoreOverrideCursor();
}

void FrmMain::BuildMenus() {
  // Each action calls Run, so the widgets follow the model after any menu command, including
  // Options, which can change the device name and clear the node.
  auto add = [this](QMenu* menu, const char* name, const char* text, std::function<void()> command) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
  };
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("mnuFile");
  add(file, "mnuFileExit", "&Exit", [this] { close(); });
  QMenu* instrument = menuBar()->addMenu("&Instrument");
  instrument->setObjectName("mnuInstrument");
  add(instrument, "mnuInstrumentOptions", "&Options...", [this] { model_->Options(); });
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelp");
  add(help, "mnuHelpAbout", "&About RMC7300 Utilities...", [this] { model_->About(); });
}

void FrmMain::BuildClientArea() {
  auto* client = new QWidget(this);
  setCentralWidget(client);

  auto* picture = new QLabel(client);
  picture->setObjectName("Picture1");
  picture->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(kIconSize, kIconSize));
  picture->setAlignment(Qt::AlignTop);

  auto* label2 = new QLabel("&Node Address:", client);
  label2->setObjectName("Label2");
  cboNodeAddress_ = new QComboBox(client);
  cboNodeAddress_->setObjectName("cboNodeAddress");
  // The combo rows keep the model's item order, so the row index sent to SelectNode is the model's
  // own index.
  for (const std::string& item : model_->NodeItems()) cboNodeAddress_->addItem(Q(item));
  label2->setBuddy(cboNodeAddress_);
  // activated: also when the user picks the item that is already selected.
  connect(cboNodeAddress_, &QComboBox::activated, this, [this](int index) { Run([this, index] { model_->SelectNode(index); }); });

  auto* label4 = new QLabel("Control Board:", client);
  label4->setObjectName("Label4");
  lblOptionTypeName_ = new QLabel(client);
  lblOptionTypeName_->setObjectName("lblOptionTypeName");
  lblOptionTypeName_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblOptionTypeName_->setMinimumWidth(kBoardLabelWidth);

  btnOK_ = new QPushButton("&Recover", client);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnOK_->setAutoDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, [this] { Run([this] { model_->Recover(); }); });
  btnClose_ = new QPushButton("&Close", client);
  btnClose_->setObjectName("btnClose");
  connect(btnClose_, &QPushButton::clicked, this, [this] { close(); });

  auto* fields = new QGridLayout;
  fields->addWidget(label2, 0, 0);
  fields->addWidget(cboNodeAddress_, 0, 1, Qt::AlignLeft);
  fields->addWidget(label4, 1, 0);
  fields->addWidget(lblOptionTypeName_, 1, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnClose_);
  buttons->addStretch();
  auto* row = new QHBoxLayout(client);
  row->addWidget(picture);
  row->addLayout(fields, 1);
  row->addSpacing(12);
  row->addLayout(buttons);

  sbMain_ = new QStatusBar(this);
  sbMain_->setObjectName("sbMain");
  sbMain_->setSizeGripEnabled(false);
  panelDevName_ = new QLabel(sbMain_);
  panelDevName_->setObjectName("sbMainPanel1");
  sbMain_->addWidget(panelDevName_, 1);
  setStatusBar(sbMain_);
}

void FrmMain::Load() {
  // The layout is activated first so that sizeHint accounts for every widget; the fixed size then
  // serves as the size used for centring.
  layout()->activate();
  setFixedSize(sizeHint());
  os::qt::CentreOnScreen(*this);
  model_->Load();
  Sync();
}

void FrmMain::Run(const std::function<void()>& command) {
  // Sync runs after every command, so any state the command changed shows at once.
  command();
  Sync();
}

void FrmMain::Sync() {
  const WindowState& s = model_->State();
  {
    // Signals of the combo are blocked while the model's index is written back; an index of -1
    // shows no selection.
    const QSignalBlocker block(cboNodeAddress_);
    cboNodeAddress_->setCurrentIndex(s.nodeIndex);
  }
  lblOptionTypeName_->setText(Q(s.optionTypeName));
  btnOK_->setEnabled(s.recoverEnabled);
  panelDevName_->setText(Q(s.devName));
}

void FrmMain::BusyPointer(bool busy) {
  // Skipping repeated calls keeps pushes and pops paired: BusyPointer(true) twice pushes one wait
  // cursor, and one BusyPointer(false) removes it.
  if (busy == busyShown_) return;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
  busyShown_ = busy;
}

void FrmMain::Message(const std::string& text, const std::string& title) {
  // exec blocks until the user closes the box; FitTitle is applied first so that the title can be
  // read in full.
  QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text), QMessageBox::Ok, this);
  os::qt::FitTitle(box);
  box.exec();
}

}  // namespace recover
