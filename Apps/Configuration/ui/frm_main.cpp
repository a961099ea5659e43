/*
 * Builds the wizard's main window: three pages in a stacked widget, each with a drawn picture, its
 * content and a row of buttons, all bound to one FrmMainModel. Every button and grid selection
 * calls a model command through Run, which then calls Sync to copy the model's state into the
 * widgets and closes the window once the model has ended. Sync sets syncing_, so the selection
 * changes it makes are not sent back to the model as clicks. It also skips a grid rebuild while
 * the model's revision counter is unchanged. The window also serves the model as its event pump,
 * beeper and dialog host, running each dialog view modally on the stack over the model's dialog
 * object.
 */
#include "frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs.h"
#include "os/qt/centre_on_screen.h"

namespace wizard {
namespace {

// The form's size: 7965 x 4365 twips at 15 twips a pixel.
constexpr int kFormWidth = 7965 / 15;
constexpr int kFormHeight = 4365 / 15;

// Reads the bytes of the std::string as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The object name carries the form's control name. For the wizard buttons the parent is only
// temporary, because BuildPage moves them into their page.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

// The picture at the left of each page, drawn here.
QLabel* PagePicture(QWidget* parent) {
  // A dark blue 96 x 200 pixmap crossed by translucent white strokes, one every 24 pixels from y =
  // 20 down to y = 188, so eight strokes, each rising 12 pixels over 72.
  QPixmap pixmap(96, 200);
  pixmap.fill(QColor(0, 64, 128));
  QPainter p(&pixmap);
  p.setPen(QColor(255, 255, 255, 160));
  for (int y = 20; y < 200; y += 24) p.drawLine(12, y, 84, y - 12);
  auto* picture = new QLabel(parent);
  picture->setPixmap(pixmap);
  return picture;
}

// Read-only grids: a click selects a whole row, one row at a time, there are no row headers and
// the last column stretches to the grid's width.
QTableWidget* Grid(QWidget* parent, const char* name, int columns) {
  auto* grid = new QTableWidget(parent);
  grid->setObjectName(name);
  grid->setColumnCount(columns);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setWordWrap(false);
  return grid;
}

// Reuses the item already in the cell and creates one only where none exists, so repeated syncs
// change text in place. setItem gives the table ownership of the new item.
void SetCell(QTableWidget* grid, int row, int column, const std::string& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  item->setText(Q(text));
}

}  // namespace

// The model gets the ports' factories and stores, plus this window as its pump, beeper and dialog
// host. The model is created before any widget exists, which is why Sync is first called from
// Load, not here.
FrmMain::FrmMain(FrmMainPorts ports, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), ports_(std::move(ports)) {
  setObjectName("frmMain");
  setWindowTitle(FrmMainModel::kCaption);
  FrmMainModel::Services s;
  s.createDatabase = ports_.createDatabase;
  s.createControl = ports_.createControl;
  s.boxes = ports_.boxes;
  s.devName = ports_.devName;
  s.timeout = ports_.timeout;
  s.pump = this;
  s.beeper = this;
  s.dialogs = this;
  model_ = std::make_unique<FrmMainModel>(std::move(s));

  stPropPage_ = new QStackedWidget(this);
  stPropPage_->setObjectName("stPropPage");

  // Page 0: "Device Name".
  auto* page0 = new QWidget;
  auto* label2 = new QLabel(
      "Select or type a VISA Resource Name of RMC7300 that controls your power supplies and/or electronic loads.",
      page0);
  label2->setObjectName("Label2");
  label2->setWordWrap(true);
  auto* label1 = new QLabel("VISA Resource:", page0);
  label1->setObjectName("Label1");
  txtDevName_ = new QLineEdit(page0);
  txtDevName_->setObjectName("txtDevName");
  auto* cmdOption = Button(page0, "cmdOption", "...");
  cmdOption->setFixedWidth(32);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(txtDevName_, 1);
  nameRow->addWidget(cmdOption);
  auto* page0Layout = new QVBoxLayout(page0);
  page0Layout->addWidget(label2);
  page0Layout->addSpacing(12);
  page0Layout->addWidget(label1);
  page0Layout->addLayout(nameRow);
  page0Layout->addStretch(1);
  // The first page has no page before it, so its Back button stays disabled.
  auto* cmdDevWizardBack = Button(this, "cmdDevWizardBack", "< &Back");
  cmdDevWizardBack->setEnabled(false);
  auto* cmdDevWizardNext = Button(this, "cmdDevWizardNext", "&Next >");
  cmdDevWizardNext->setDefault(true);
  auto* cancel0 = Button(this, "cmdConfCancel0", "Cancel");
  // The buttons are created with the window as parent; BuildPage moves them onto this page.
  stPropPage_->addWidget(BuildPage(0, page0, {cmdDevWizardBack, cmdDevWizardNext, cancel0}));

  // Page 1: "Modules Type".
  auto* page1 = new QWidget;
  auto* label5 = new QLabel("Connects or disconnects the board type.", page1);
  label5->setObjectName("Label5");
  grdModulesArray_ = Grid(page1, "grdModulesArray", ModulesGrid::kColumns);
  // The module grid has a fixed number of rows. Grid row 0 shows model row 1, because the model's
  // row 0 holds the column headers.
  grdModulesArray_->setRowCount(kModuleRows);
  auto* label4 = new QLabel("Selected Node Address", page1);
  label4->setObjectName("Label4");
  lblModuleNumber_ = new QLabel("1", page1);
  lblModuleNumber_->setObjectName("lblModuleNumber");
  lblModuleNumber_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblModuleNumber_->setAlignment(Qt::AlignCenter);
  auto* cmdConnect = Button(page1, "cmdConnect", "&Connect...");
  auto* cmdDisconnect = Button(page1, "cmdDisconnect", "&Disconnect...");
  auto* cmdAllNodeCheck = Button(page1, "cmdAllNodeCheck", "Node &Search...");
  auto* side = new QVBoxLayout;
  side->addWidget(label4);
  side->addWidget(lblModuleNumber_);
  side->addWidget(cmdConnect);
  side->addWidget(cmdDisconnect);
  side->addWidget(cmdAllNodeCheck);
  side->addStretch(1);
  auto* body1 = new QHBoxLayout;
  body1->addWidget(grdModulesArray_, 1);
  body1->addLayout(side);
  auto* page1Layout = new QVBoxLayout(page1);
  page1Layout->addWidget(label5);
  page1Layout->addLayout(body1, 1);
  auto* cmdModWizardBack = Button(this, "cmdModWizardBack", "< &Back");
  auto* cmdModWizardNext = Button(this, "cmdModWizardNext", "&Next >");
  cmdModWizardNext->setDefault(true);
  auto* cancel1 = Button(this, "cmdConfCancel1", "Cancel");
  stPropPage_->addWidget(BuildPage(1, page1, {cmdModWizardBack, cmdModWizardNext, cancel1}));

  // Page 2: "Model Name".
  auto* page2 = new QWidget;
  auto* label6 = new QLabel("Sets the model name for the connected power supply.", page2);
  label6->setObjectName("Label6");
  grdModelArray_ = Grid(page2, "grdModelArray", ModelGrid::kColumns);
  cmdSelectModel_ = Button(page2, "cmdSelectModel", "&Select Model...");
  cmdDeleteModel_ = Button(page2, "cmdDeleteModel", "&Delete");
  auto* side2 = new QVBoxLayout;
  side2->addWidget(cmdSelectModel_);
  side2->addWidget(cmdDeleteModel_);
  side2->addStretch(1);
  auto* body2 = new QHBoxLayout;
  body2->addWidget(grdModelArray_, 1);
  body2->addLayout(side2);
  auto* page2Layout = new QVBoxLayout(page2);
  page2Layout->addWidget(label6);
  page2Layout->addLayout(body2, 1);
  auto* cmdModelWizardBack = Button(this, "cmdModelWizardBack", "< &Back");
  auto* cmdConfFinish = Button(this, "cmdConfFinish", "Finish");
  auto* cancel2 = Button(this, "cmdConfCancel2", "Cancel");
  stPropPage_->addWidget(BuildPage(2, page2, {cmdModelWizardBack, cmdConfFinish, cancel2}));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stPropPage_);
  setMinimumSize(kFormWidth, kFormHeight);
  // The minimum is 531 x 291 pixels. Since std::max picks the larger value, the window opens at
  // 600 x 380.
  resize(std::max(kFormWidth, 600), std::max(kFormHeight, 380));

  // textEdited fires only when the user types, not when Sync calls setText, so the model's own
  // text is never written back to it.
  connect(txtDevName_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->devNameText = text.toStdString(); });
  // Every command goes through Run, so the window shows the outcome and closes itself if the
  // command ended the model.
  connect(cmdOption, &QPushButton::clicked, this, [this] { Run([this] { model_->Options(); }); });
  connect(cmdDevWizardNext, &QPushButton::clicked, this, [this] { Run([this] { model_->DeviceNext(); }); });
  connect(cmdModWizardBack, &QPushButton::clicked, this, [this] { Run([this] { model_->ModulesBack(); }); });
  connect(cmdModWizardNext, &QPushButton::clicked, this, [this] { Run([this] { model_->ModulesNext(); }); });
  connect(cmdModelWizardBack, &QPushButton::clicked, this, [this] { Run([this] { model_->ModelBack(); }); });
  connect(cmdConnect, &QPushButton::clicked, this, [this] { Run([this] { model_->ConnectNode(); }); });
  connect(cmdDisconnect, &QPushButton::clicked, this, [this] { Run([this] { model_->DisconnectNode(); }); });
  connect(cmdAllNodeCheck, &QPushButton::clicked, this, [this] { Run([this] { model_->NodeSearchClick(); }); });
  connect(cmdSelectModel_, &QPushButton::clicked, this, [this] { Run([this] { model_->SelectModel(); }); });
  connect(cmdDeleteModel_, &QPushButton::clicked, this, [this] { Run([this] { model_->DeleteModel(); }); });
  connect(cmdConfFinish, &QPushButton::clicked, this, [this] { Run([this] { model_->Finish(); }); });
  // The three pages' Cancel buttons all run the same model command.
  for (QPushButton* cancel : {cancel0, cancel1, cancel2})
    connect(cancel, &QPushButton::clicked, this, [this] { Run([this] { model_->Cancel(); }); });
  // Qt reports row -1 when the selection is cleared, and that case is ignored. The +1 maps grid
  // row 0 to model row 1. syncing_ stops the setCurrentCell calls made by Sync from being taken as
  // a user selection.
  connect(grdModulesArray_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!syncing_ && row >= 0) Run([this, row] { model_->SelectModulesRow(row + 1); });
  });
  connect(grdModelArray_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!syncing_ && row >= 0) Run([this, row] { model_->ClickModel(row + 1); });
  });
  // A double-click on a model row does the same as the Select Model button.
  connect(grdModelArray_, &QTableWidget::cellDoubleClicked, this,
          [this](int, int) { Run([this] { model_->SelectModel(); }); });
}

// Sync pushes an override cursor while the model shows the hourglass. If the window dies with it
// still pushed, it is popped here.
FrmMain::~FrmMain() {
  if (hourglassShown_) QApplication::restoreOverrideCursor();
}

// Lays out the picture at top left, the content beside it, a sunken line, and the buttons
// right-aligned after a stretch. setParent makes the buttons children of the page, which lets
// keyPressEvent find the page's default button with findChildren.
QWidget* FrmMain::BuildPage(int index, QWidget* content, const std::vector<QPushButton*>& buttons) {
  auto* page = new QWidget;
  page->setObjectName(QString("page%1").arg(index));
  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* body = new QHBoxLayout;
  body->addWidget(PagePicture(page), 0, Qt::AlignTop);
  body->addWidget(content, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* button : buttons) {
    button->setParent(page);
    row->addWidget(button);
  }
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(body, 1);
  layout->addWidget(line);
  layout->addLayout(row);
  return page;
}

// Centres the window first, then loads the model. On failure it returns before any Sync, and main
// then exits without showing the window.
bool FrmMain::Load() {
  os::qt::CentreOnScreen(*this);
  if (!model_->Load()) return false;
  Sync();
  FocusMainControl();
  return true;
}

// The page's main control takes the focus; on page 0 the resource name is
// selected, so that a name typed at once replaces it.
void FrmMain::FocusMainControl() {
  switch (stPropPage_->currentIndex()) {
    case 0:
      txtDevName_->setFocus();
      txtDevName_->selectAll();
      break;
    case 1:
      grdModulesArray_->setFocus();
      break;
    default:
      grdModelArray_->setFocus();
  }
}

// The order matters: the command, then Sync, then the end check. closing_ keeps a command that
// runs while closeEvent is in progress from calling close again.
void FrmMain::Run(const std::function<void()>& command) {
  command();
  Sync();
  if (model_->Ended() && !closing_) close();
}

// Both the window and an open Node Search dialog are refreshed before pending events are
// processed, so model changes show while a long command is running.
void FrmMain::DoEvents() {
  Sync();
  if (search_) search_->Sync();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The same as DoEvents, except processEvents gets X11ExcludeTimers in place of AllEvents.
void FrmMain::DoInput() {
  Sync();
  if (search_) search_->Sync();
  QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
}

// repaint paints at once rather than scheduling a paint, so the new state is drawn before control
// returns to the model.
void FrmMain::ShowState() {
  Sync();
  repaint();
}

void FrmMain::Beep() { QApplication::beep(); }

// The dialog opens over whatever modal dialog is active, for example Select Model, and otherwise
// over this window.
QWidget* FrmMain::ModalParent() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? modal : this;
}

// Returns false when no options dialog was supplied in the ports.
bool FrmMain::ShowOptions() { return ports_.showOptionsDialog && ports_.showOptionsDialog(this); }

void FrmMain::ShowWait(WaitDialog& dialog) {
  FrmConnectDlg view(dialog, this);
  view.exec();
}

// search_ points at the stack-allocated view only while exec runs, so DoEvents and DoInput can
// sync it. It is cleared before the view is destroyed.
void FrmMain::ShowNodeSearch(NodeSearch& dialog) {
  FrmProgressDlg view(dialog, this);
  search_ = &view;
  view.exec();
  search_ = nullptr;
}

void FrmMain::ShowSelectModel(SelectModelDialog& dialog) {
  FrmSelectModelDlg view(dialog, this);
  view.exec();
}

void FrmMain::ShowSupInfo(SupInfoDialog& dialog) {
  FrmSupInfoDlg view(dialog, ModalParent());
  view.exec();
}

// A page change moves the focus to that page's main control. The text is set only when it differs,
// so the caret and selection survive a sync. The override cursor is pushed or popped only when the
// hourglass state changes, which keeps pushes and pops paired.
void FrmMain::Sync() {
  syncing_ = true;
  const int page = static_cast<int>(model_->CurrentPage());
  if (stPropPage_->currentIndex() != page) {
    stPropPage_->setCurrentIndex(page);
    FocusMainControl();
  }
  if (txtDevName_->text().toStdString() != model_->devNameText) txtDevName_->setText(Q(model_->devNameText));
  lblModuleNumber_->setText(Q(model_->ModuleNumber()));
  SyncModulesGrid();
  SyncModelGrid();
  cmdSelectModel_->setEnabled(model_->Models().SelectModelEnabled());
  cmdDeleteModel_->setEnabled(model_->Models().DeleteEnabled());
  if (model_->Hourglass() != hourglassShown_) {
    if (model_->Hourglass()) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    hourglassShown_ = model_->Hourglass();
  }
  syncing_ = false;
}

// modulesRevision_ starts at ~0, so the first sync always builds the grid. Model row 0 gives the
// headers and rows 1..kModuleRows fill grid rows 0..kModuleRows-1. The current cell follows the
// model's row and column.
void FrmMain::SyncModulesGrid() {
  const ModulesGrid& g = model_->Modules();
  if (g.revision == modulesRevision_) return;
  modulesRevision_ = g.revision;
  grdModulesArray_->setHorizontalHeaderLabels({Q(g.cells[0][0]), Q(g.cells[0][1])});
  for (int r = 1; r <= kModuleRows; ++r)
    for (int c = 0; c < ModulesGrid::kColumns; ++c)
      SetCell(grdModulesArray_, r - 1, c, g.cells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
  grdModulesArray_->resizeColumnsToContents();
  grdModulesArray_->setCurrentCell(g.row - 1, g.col);
}

// The row count follows the model: if Rows() is 4, row 0 gives the headers and grid rows 0..2 show
// model rows 1..3. The current cell is set in column 2, and only when the model has a row of 1 or
// more.
void FrmMain::SyncModelGrid() {
  const ModelGrid& g = model_->Models().Grid();
  if (g.revision == modelRevision_) return;
  modelRevision_ = g.revision;
  QStringList headers;
  for (const std::string& h : g.rows[0]) headers << Q(h);
  grdModelArray_->setHorizontalHeaderLabels(headers);
  grdModelArray_->setRowCount(g.Rows() - 1);
  for (int r = 1; r < g.Rows(); ++r)
    for (int c = 0; c < ModelGrid::kColumns; ++c)
      SetCell(grdModelArray_, r - 1, c, g.rows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
  grdModelArray_->resizeColumnsToContents();
  if (g.row >= 1) grdModelArray_->setCurrentCell(g.row - 1, 2);
}

// The window is no dialog, so its default buttons (Next) are pressed here:
// Enter presses a focused button, otherwise the page's default button.
void FrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QWidget::keyPressEvent(event);
    return;
  }
  // A focused button is used only while it is visible. Otherwise the search takes the last default
  // button among the current page's children. Nothing happens if no button is found or the button
  // is disabled.
  auto* button = qobject_cast<QPushButton*>(focusWidget());
  if (!button || !button->isVisible()) {
    button = nullptr;
    if (QWidget* page = stPropPage_->currentWidget()) {
      for (QPushButton* candidate : page->findChildren<QPushButton*>())
        if (candidate->isDefault()) button = candidate;
    }
  }
  if (button && button->isEnabled()) button->click();
}

// closing_ is set first, so a Run during Unload does not call close again. The close is always
// accepted.
void FrmMain::closeEvent(QCloseEvent* event) {
  closing_ = true;
  model_->Unload();
  event->accept();
}

}  // namespace wizard
