/*
 * Drives the Qt main window as a view over FrmMainModel. The constructor hands the model its
 * services, with this window as the event pump and Qt's clipboard and locale date format, and then
 * builds the menus, the client area and the toolbar. Every menu or toolbar command goes through
 * Run, which calls the model and then Sync, so the widgets always show the model's WindowState
 * after a command. Sync refills the grid only when its revision has changed. Layout is worked out
 * in twips by the free SizeControls from Metrics and the previous layout, then applied in pixels.
 * The event filter handles client resizes, the splitter drag and the copy keys. Load must be
 * called after construction and before the window is used.
 */
#include "frm_main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

#include "os/qt/centre_on_screen.h"
#include "string_table.h"
#include "toolbar_icons.h"

namespace nodechecker {
namespace {

// Height of the splitter grip, seeded into the layout before the first SizeControls.
constexpr int kGripHeight = 60;  // twips
// Width of the progress bar, drawn over the right end of the status bar.
constexpr int kProgressWidth = 150;  // pixels

// A string table entry as a QString; unknown numbers give an empty string.
QString Text(int number) { return QString::fromStdString(LoadString(number)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The information pane keeps CR LF line ends; the text box shows lines.
QString PaneText(const std::string& text) {
  // Turns each CR LF into a single LF.
  QString shown = Q(text);
  shown.replace("\r\n", "\n");
  return shown;
}

// A time format without its time-zone part ("t", outside quoted text) and
// the blanks before it.
QString WithoutTimeZone(const QString& format) {
  // Quote characters toggle quoting and are kept. For example, "h:mm:ss AP t" becomes "h:mm:ss
  // AP": the unquoted t is dropped along with the blank before it.
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) {
      while (!result.isEmpty() && result.back().isSpace()) result.chop(1);
      continue;
    }
    result += c;
  }
  return result.trimmed();
}

// Ctrl+C (and the platform's other copy keys).
bool IsCopyKey(QEvent* event) {
  // Both the ShortcutOverride and the KeyPress phase of a copy key are caught, so the filter can
  // stop both.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  return static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy);
}

}  // namespace

// Uses the default QLocale's short date, a blank, and its long time without the time zone. With no
// time point, only midnight is returned, with no date.
std::string GeneralDate(std::optional<std::chrono::system_clock::time_point> when) {
  const QLocale locale;
  const QString longTime = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
  if (!when) return locale.toString(QTime(0, 0), longTime).toStdString();
  // The time point is taken as milliseconds since the epoch and shown in local time.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  return (locale.toString(local.date(), QLocale::ShortFormat) + " " + locale.toString(local.time(), longTime))
      .toStdString();
}

namespace {

Qt::Alignment AlignmentOf(Align align) {
  // Centre or left horizontally; the text is vertically centred in both cases.
  return (align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

// The model gets its services from the ports. BuildClientArea must come before BuildToolbar,
// because the toolbar is a child of client_. The default size of 640 x 560 is later cut down to
// the screen by Load.
FrmMain::FrmMain(FrmMainPorts ports, QWidget* parent) : QMainWindow(parent), ports_(std::move(ports)) {
  setObjectName("frmMain");
  FrmMainModel::Services services;
  services.createCatalogue = ports_.createCatalogue;
  services.createControl = ports_.createControl;
  services.timeout = ports_.timeout;
  services.boxes = ports_.boxes;
  services.devName = ports_.devName;
  services.pump = this;
  // With no options dialog port, Options reports that the dialog was not accepted.
  services.showOptionsDialog = [this] { return ports_.showOptionsDialog && ports_.showOptionsDialog(this); };
  services.setClipboard = [](const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared before the report is set, so no earlier contents stay beside the
    // text.
    clipboard->clear();
    clipboard->setText(Q(text));
  };
  services.formatDate = GeneralDate;
  services.programFolder = ports_.programFolder;
  model_ = std::make_unique<FrmMainModel>(std::move(services));

  BuildMenus();
  BuildClientArea();
  BuildToolbar();
  resize(640, 560);
}

FrmMain::~FrmMain() {
  // Sync sets an override cursor while the model wants the hourglass; the destructor removes it so
  // the cursor is not left as an hourglass after the window is destroyed.
  if (hourglassShown_) QApplication::restoreOverrideCursor();
}

// Actions are found by object name; an unknown name gives null.
QAction* FrmMain::Action(const QString& name) const { return findChild<QAction*>(name); }

void FrmMain::BuildMenus() {
  // Each menu command runs through Run, so the widgets are synced after it.
  auto add = [this](QMenu* menu, const char* name, int text, QKeySequence key, std::function<void()> command) {
    QAction* action = menu->addAction(Text(text));
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    return action;
  };
  QMenu* file = menuBar()->addMenu(Text(str::kMenuFile));
  file->setObjectName("mnuFile");
  add(file, "mnuExit", str::kMenuExit, {}, [this] { close(); });

  QMenu* edit = menuBar()->addMenu(Text(str::kMenuEdit));
  edit->setObjectName("mnuEdit");
  // Ctrl+C belongs to this action; the event filter stops the grid and the pane from taking it
  // first.
  add(edit, "mnuCopy", str::kMenuCopy, QKeySequence(Qt::CTRL | Qt::Key_C), [this] { model_->Copy(); });

  QMenu* instrument = menuBar()->addMenu(Text(str::kMenuInstrument));
  instrument->setObjectName("mnuInstrumen");
  add(instrument, "mnuNodeSearch", str::kMenuNodeSearch, QKeySequence(Qt::CTRL | Qt::Key_E),
      [this] { model_->StartSearch(); });
  add(instrument, "mnuStop", str::kMenuStop, QKeySequence(Qt::CTRL | Qt::Key_S), [this] { model_->Stop(); });
  instrument->addSeparator();
  // The check mark is set by Sync from the model's view mode, not by the click itself.
  add(instrument, "mnuNodeFineView", str::kMenuNodeFineView, {}, [this] { model_->ToggleViewAll(); })
      ->setCheckable(true);
  instrument->addSeparator();
  add(instrument, "mnuDevice", str::kMenuDevice, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { model_->Options(); });

  QMenu* help = menuBar()->addMenu(Text(str::kMenuHelp));
  help->setObjectName("mnuHelp");
  add(help, "mnuInfo", str::kMenuInfo, {}, [this] { model_->About(); });
}

void FrmMain::BuildToolbar() {
  // The toolbar is placed by hand inside client_, not docked to the main window; the resize filter
  // gives it the full width at the top.
  tbMain_ = new QToolBar(client_);
  tbMain_->setObjectName("tbMain");
  tbMain_->setMovable(false);
  tbMain_->setFloatable(false);
  struct Button {
    const char* name;
    const char* key;
    int toolTip;
  };
  // Each key serves as the icon name, the text, the action's data and the command that
  // ToolbarClick runs.
  static constexpr Button kButtons[] = {{"tbCopy", "Copy", str::kTipCopy},
                                        {"tbFind", "Find", str::kTipFind},
                                        {"tbStop", "Stop", str::kTipStop},
                                        {"tbViewAll", "View All", str::kTipViewAll}};
  for (const Button& button : kButtons) {
    const QString key = button.key;
    QAction* action = tbMain_->addAction(ToolbarIcon(key), key);
    action->setObjectName(button.name);
    action->setData(key);
    action->setToolTip(Text(button.toolTip));
    if (key == "View All") action->setCheckable(true);
    // The key is captured by value, because the loop's QString does not outlive the loop.
    connect(action, &QAction::triggered, this, [this, key] { ToolbarClick(key); });
  }
  tbMain_->show();
}

void FrmMain::BuildClientArea() {
  client_ = new QWidget(this);
  client_->setObjectName("client");
  setCentralWidget(client_);
  // Resizes of client_ drive the layout of the toolbar, the status bar, the controls and the
  // progress bar.
  client_->installEventFilter(this);

  grdNodeSearch_ = new QTableWidget(client_);
  grdNodeSearch_->setObjectName("grdNodeSearch");
  grdNodeSearch_->setColumnCount(GridContent::kColumns);
  grdNodeSearch_->verticalHeader()->hide();
  // Fixed row heights with a minimum of 1 pixel let the model's twip heights be applied as given.
  grdNodeSearch_->verticalHeader()->setMinimumSectionSize(1);
  grdNodeSearch_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grdNodeSearch_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  grdNodeSearch_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grdNodeSearch_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdNodeSearch_->setSelectionMode(QAbstractItemView::NoSelection);
  grdNodeSearch_->setWordWrap(false);
  grdNodeSearch_->setTextElideMode(Qt::ElideNone);  // the grid clips long texts, as its column widths are fixed
  QFont gridFont = grdNodeSearch_->font();
  gridFont.setPointSize(8);
  grdNodeSearch_->setFont(gridFont);
  grdNodeSearch_->horizontalHeader()->setFont(gridFont);
  // The grid and the pane are filtered only to stop their own copy keys.
  grdNodeSearch_->installEventFilter(this);

  imgSplitter_ = new QFrame(client_);
  imgSplitter_->setObjectName("imgSplitter");
  imgSplitter_->setCursor(Qt::SplitVCursor);
  // Mouse events on the grip drive the splitter drag.
  imgSplitter_->installEventFilter(this);
  // The dark bar shown while dragging; its y position also holds the splitter's place between
  // drags, which is read back on every resize.
  picSplitter_ = new QFrame(client_);
  picSplitter_->setObjectName("picSplitter");
  picSplitter_->setAutoFillBackground(true);
  QPalette bar = picSplitter_->palette();
  bar.setColor(QPalette::Window, QColor(96, 96, 96));
  picSplitter_->setPalette(bar);
  picSplitter_->hide();
  picSplitter_->move(0, TwipsToPixels(kInitialSplitter));

  txtInfo_ = new QPlainTextEdit(client_);
  txtInfo_->setObjectName("txtInfo");
  txtInfo_->setReadOnly(true);
  QFont fixed("Lucida Console");
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  txtInfo_->setFont(fixed);
  // Tab stops are eight blanks wide in the fixed-pitch font.
  txtInfo_->setTabStopDistance(QFontMetricsF(fixed).horizontalAdvance(' ') * 8);
  txtInfo_->installEventFilter(this);

  sbMain_ = new QStatusBar(client_);
  sbMain_->setObjectName("sbMain");
  sbMain_->setSizeGripEnabled(false);
  panelStatus_ = new QLabel(sbMain_);
  panelStatus_->setObjectName("sbMainPanel1");
  panelDevice_ = new QLabel(sbMain_);
  panelDevice_->setObjectName("sbMainPanel2");
  panelDevice_->setMinimumWidth(160);
  sbMain_->addWidget(panelStatus_, 1);
  sbMain_->addPermanentWidget(panelDevice_);

  // A child of client_, drawn over the right end of the status bar by PlaceProgressBar and raised
  // whenever it is visible.
  prgProcessing_ = new QProgressBar(client_);
  prgProcessing_->setObjectName("prgProcessing");
  prgProcessing_->setTextVisible(false);
  prgProcessing_->hide();

  // SizeControls builds on the previous layout, so the grip height is set before the first call.
  layout_.grip.height = kGripHeight;
}

bool FrmMain::Load() {
  // The status bar is shown before the metrics are read, so they count it as visible.
  sbMain_->show();
  // The default size, on a small screen or at a large scale, is cut down to
  // the screen, before the grid takes its width from the window's.
  os::qt::FitOnScreen(*this);
  // The grid width is the fitted window's outer width in twips, less an allowance.
  const int gridWidth = PixelsToTwips(frameGeometry().width()) - kWidthAllowance;
  // If the model fails to load, the widgets are not synced and the start-up ends there.
  if (!model_->Load(gridWidth)) return false;
  Sync();
  return true;
}

void FrmMain::Run(const std::function<void()>& command) {
  command();
  Sync();
}

void FrmMain::ToolbarClick(const QString& key) {
  // Keys other than these four do nothing.
  if (key == "Copy") Run([this] { model_->Copy(); });
  else if (key == "Find") Run([this] { model_->StartSearch(); });
  else if (key == "Stop") Run([this] { model_->Stop(); });
  else if (key == "View All") Run([this] { model_->ToggleViewAll(); });
}

// Called by the model while it works. Sync first shows the current state, then pending events are
// handled, which is how Stop clicks and close attempts reach the model during a scan.
void FrmMain::DoEvents() {
  Sync();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FrmMain::ShowState() {
  Sync();
  // repaint draws at once instead of waiting for the event loop.
  repaint();
}

// Copies the model's WindowState into every widget, then refills the grid if it changed.
void FrmMain::Sync() {
  const WindowState& s = model_->State();
  setWindowTitle(Q(s.caption));
  panelStatus_->setText(Q(s.statusText));
  panelStatus_->setToolTip(Q(s.statusToolTip));
  panelDevice_->setText(Q(s.deviceText));
  panelDevice_->setToolTip(Q(s.deviceToolTip));
  const QString info = PaneText(s.infoText);
  // The pane is set only when its text differs, because setPlainText resets the cursor and the
  // scroll position.
  if (txtInfo_->toPlainText() != info) txtInfo_->setPlainText(info);
  txtInfo_->setToolTip(Q(s.infoToolTip));

  prgProcessing_->setRange(s.progress.minimum, s.progress.maximum);
  prgProcessing_->setValue(s.progress.value);
  prgProcessing_->setToolTip(Q(s.progress.toolTip));
  prgProcessing_->setVisible(s.progress.visible);
  // Raised so that it covers the status bar's right end.
  if (s.progress.visible) prgProcessing_->raise();

  const CommandState& c = s.commands;
  const std::pair<const char*, bool> enabled[] = {
      {"mnuCopy", c.mnuCopy}, {"mnuNodeSearch", c.mnuNodeSearch}, {"mnuStop", c.mnuStop},
      {"mnuDevice", c.mnuDevice}, {"mnuInfo", c.mnuInfo},         {"tbCopy", c.tbCopy},
      {"tbFind", c.tbFind},     {"tbStop", c.tbStop}};
  // Actions that are not found are skipped.
  for (const auto& [name, on] : enabled)
    if (QAction* action = Action(name)) action->setEnabled(on);
  // The View All button shows the mode, whatever a click did to it.
  Action("mnuNodeFineView")->setChecked(s.viewAllChecked);
  Action("tbViewAll")->setChecked(s.viewAllChecked);

  // Override cursors stack, so one is set or restored only when the wanted state changes, keeping
  // set and restore calls balanced.
  if (s.hourglass != hourglassShown_) {
    if (s.hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    hourglassShown_ = s.hourglass;
  }
  SyncGrid();
}

void FrmMain::SyncGrid() {
  const CGrid* grid = model_->Grid();
  // Nothing is done with no grid, or when the grid's revision is the one already shown.
  if (!grid || grid->Content().revision == gridRevision_) return;
  const GridContent& g = grid->Content();
  gridRevision_ = g.revision;

  QTableWidget* table = grdNodeSearch_;
  // Spans from the previous content would remain otherwise.
  table->clearSpans();
  // Content row 0 is the header, so content row r becomes table row r - 1. For example, 73 content
  // rows fill the 72 rows shown at start.
  table->setRowCount(g.Rows() - 1);
  QStringList headers;
  for (int c = 0; c < GridContent::kColumns; ++c) headers << Q(g.cells[0][static_cast<size_t>(c)]);
  table->setHorizontalHeaderLabels(headers);
  for (int c = 0; c < GridContent::kColumns; ++c)
    table->setColumnWidth(c, TwipsToPixels(g.columnWidths[static_cast<size_t>(c)]));

  // The first column gets the button colour, as a fixed column.
  const QBrush fixedBrush = table->palette().button();
  for (int r = 1; r < g.Rows(); ++r) {
    const int row = r - 1;
    for (int c = 0; c < GridContent::kColumns; ++c) {
      QTableWidgetItem* item = table->item(row, c);
      if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, c, item);
      }
      item->setText(Q(g.cells[static_cast<size_t>(r)][static_cast<size_t>(c)]));
      item->setTextAlignment(AlignmentOf(g.columnAlignment[static_cast<size_t>(c)]));
      if (c == 0) item->setBackground(fixedBrush);
    }
    const int height = g.rowHeights[static_cast<size_t>(r)];
    // A height of zero hides the row; this is how the View All mode hides rows.
    table->setRowHidden(row, height == 0);
    if (height > 0) table->setRowHeight(row, TwipsToPixels(height));
  }
  // Spans are shifted up by the header row too, and each spans one column.
  for (const Span& span : MergedSpans(g)) table->setSpan(span.row - 1, span.column, span.rowSpan, 1);
}

int FrmMain::InnerHeightTwips() const { return PixelsToTwips(client_->height()); }

FormMetrics FrmMain::Metrics() const {
  FormMetrics m;
  m.innerHeight = InnerHeightTwips();
  m.outerWidth = PixelsToTwips(frameGeometry().width());
  // isVisibleTo(client_) reports whether the bar would be visible within client_, so the answer
  // holds even before the window is shown.
  m.toolbarVisible = tbMain_ && tbMain_->isVisibleTo(client_);
  m.toolbarHeight = tbMain_ ? PixelsToTwips(tbMain_->height()) : 0;
  m.statusBarVisible = sbMain_->isVisibleTo(client_);
  m.statusBarHeight = PixelsToTwips(sbMain_->height());
  return m;
}

// Only the grid, the pane and the grip are placed here; the toolbar and the status bar are placed
// by the resize filter.
void FrmMain::Apply(const FormLayout& layout) {
  auto px = [](const Rect& r) {
    return QRect(TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height));
  };
  grdNodeSearch_->setGeometry(px(layout.grid));
  txtInfo_->setGeometry(px(layout.info));
  imgSplitter_->setGeometry(px(layout.grip));
}

void FrmMain::SizeControls(int y) {
  // The new layout is worked out from the splitter's top y in twips, the current metrics and the
  // previous layout, then kept for the next call.
  layout_ = nodechecker::SizeControls(y, Metrics(), layout_);
  Apply(layout_);
}

void FrmMain::PlaceProgressBar() {
  const int height = sbMain_->height();
  // Fills the right-hand 150 pixels of the status bar's row.
  prgProcessing_->setGeometry(client_->width() - kProgressWidth, client_->height() - height, kProgressWidth, height);
}

void FrmMain::closeEvent(QCloseEvent* event) {
  // When the model refuses to close, the window stays open and Sync shows the state the refusal
  // left.
  if (!model_->QueryClose()) {
    event->ignore();
    Sync();
    return;
  }
  // The model is unloaded only for a close that goes ahead.
  model_->Unload();
  event->accept();
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+C is the window's Copy command only: the grid would otherwise copy
  // its current cell, and the information pane its selection, over the
  // user's clipboard while Copy is disabled.
  if ((watched == grdNodeSearch_ || watched == txtInfo_) && IsCopyKey(event)) return true;
  // Toolbar along the top and status bar along the bottom at their size hints, then the controls
  // are relaid at the splitter's stored place. Any drag in progress is dropped, and the progress
  // bar is moved.
  if (watched == client_ && event->type() == QEvent::Resize) {
    const int width = client_->width();
    if (tbMain_) tbMain_->setGeometry(0, 0, width, tbMain_->sizeHint().height());
    const int statusHeight = sbMain_->sizeHint().height();
    sbMain_->setGeometry(0, client_->height() - statusHeight, width, statusHeight);
    SizeControls(PixelsToTwips(picSplitter_->y()));
    picSplitter_->hide();
    splitterMoving_ = false;
    PlaceProgressBar();
    // Returning false lets client_ handle its own resize too.
    return false;
  }
  // Every press, move and release on the grip is consumed here.
  if (watched == imgSplitter_) {
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // The drag bar starts over the grip, at half the grip's height but at least 1 pixel.
        picSplitter_->setGeometry(imgSplitter_->x(), imgSplitter_->y(), imgSplitter_->width(),
                                  std::max(1, imgSplitter_->height() / 2));
        picSplitter_->show();
        picSplitter_->raise();
        splitterMoving_ = true;
        return true;
      case QEvent::MouseMove:
        // dynamic_cast can give null, so the mouse is checked before use.
        if (splitterMoving_ && mouse) {
          // The mouse y is relative to the grip. DragSplitterTop combines it with the grip's top
          // and clamps the result against the inner height; a drag far above the top stops at 1000
          // twips.
          const int top = DragSplitterTop(layout_.grip.top, PixelsToTwips(static_cast<int>(mouse->position().y())),
                                          InnerHeightTwips());
          picSplitter_->move(picSplitter_->x(), TwipsToPixels(top));
        }
        return true;
      case QEvent::MouseButtonRelease:
        if (splitterMoving_) {
          // The layout is applied only on release, at the bar's last place.
          SizeControls(PixelsToTwips(picSplitter_->y()));
          picSplitter_->hide();
          splitterMoving_ = false;
        }
        return true;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace nodechecker
