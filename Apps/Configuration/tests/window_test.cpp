// Smoke tests of the wizard's windows under the offscreen platform, against
// the simulated controller through the real control and ZelBase: the pages,
// a node assignment with its wait dialog, the node search, Select Model with a
// special order, and the wait dialog's timer around a failed status read.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_services/session_timeout.h"
#include "app_services/testing/qt_com_environment.h"
#include "app_services/testing/refused_root.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main.h"
#include "os/testing/qt/find_child.h"
#include "os/qt/timer_pump.h"
#include "os/testing/qt/on_screen.h"
#include "os/testing/qt/window_frame.h"
#include "os/testing/qt/modal_dialog.h"
#include "sim/in_process.h"
#include "sim/layout.h"
#include "sim/server.h"

namespace wizard {
namespace {

using os::testing::qt::WhenModalShows;
using testing::FakeBoxes;
using testing::FakeDevName;
using testing::WatchedControl;

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new apps::testing::QtComEnvironment("wizard_window_test"));

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable();
    FrmMainPorts ports;
    ports.createDatabase = CreateZelBaseDatabase;
    ports.createControl = [this] {
      auto control = std::make_unique<WatchedControl>(CreateRmc7300Control(), beforeRead, reading, &beforeWrite);
      control->connects = &connects;
      return control;
    };
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.timeout = &timeout;
    ports.showOptionsDialog = [this](QWidget*) {
      devName.name = "SIM0::ASRL::INSTR";
      return true;
    };
    window = std::make_unique<FrmMain>(std::move(ports));
    ASSERT_TRUE(window->Load());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    sim::InProcess::Disable();
  }

  template <class T>
  T* Child(const char* name) const {
    return os::testing::qt::FindChild<T>(window.get(), name);
  }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
  int Page() const { return Child<QStackedWidget>("stPropPage")->currentIndex(); }
  QString Cell(const char* grid, int row, int column) const {
    QTableWidgetItem* item = Child<QTableWidget>(grid)->item(row, column);
    return item ? item->text() : QString();
  }
  static sim::Controller& Sim() { return sim::InProcess::Controller(); }
  // Runs `act` once on the modal dialog of that object name, when it is up.
  void WhenDialogShows(const QString& name, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(window.get());
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->objectName() != name) return;
      timer->stop();
      timer->deleteLater();
      act(modal);
    });
    timer->start(20);
  }

  FakeBoxes boxes;
  FakeDevName devName;
  apps::VisaSessionTimeout timeout;
  WatchedControl::Hook beforeRead;
  WatchedControl::Hook beforeWrite;
  std::atomic<bool> reading{false};  // a board read is under way
  std::vector<std::string> connects;   // the resource of each Connect
  std::unique_ptr<FrmMain> window;
};

// The wizard opens in the middle of its screen at any scale (the second run
// of this test has QT_SCALE_FACTOR=2 on a 1280 x 800 screen).
TEST_F(WindowTest, MainWindowOpensCentredOnScreen) { os::testing::qt::ExpectCentredOnScreen(*window); }

// Enter presses Next, the default button of pages 0 and 1, wherever the focus
// is on the page; Finish, which writes the boards, needs its own click.
TEST_F(WindowTest, EnterPressesNext) {
  QTest::keyClick(Child<QLineEdit>("txtDevName"), Qt::Key_Return);
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(Page(), 1);
  QTest::keyClick(Child<QTableWidget>("grdModulesArray"), Qt::Key_Enter);
  EXPECT_EQ(Page(), 2);
  QTest::keyClick(Child<QTableWidget>("grdModelArray"), Qt::Key_Return);
  EXPECT_EQ(Page(), 2);
  EXPECT_TRUE(window->isVisible());
}

// The wizard opens with the focus in the resource box and the stored name
// selected, so that a name typed at once replaces it and Enter connects to
// that name.
TEST_F(WindowTest, ANameTypedAtOnceReplacesTheStoredOneAndEnterConnectsToIt) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* txtDevName = Child<QLineEdit>("txtDevName");
  QWidget* typedInto = QApplication::focusWidget();
  ASSERT_NE(typedInto, nullptr);
  EXPECT_EQ(typedInto, txtDevName) << "the focus is on " << typedInto->objectName().toStdString();
  EXPECT_EQ(txtDevName->selectedText(), "SIM0::GPIB::INSTR");
  QTest::keyClicks(typedInto, "SIM0::USB::INSTR");
  QTest::keyClick(typedInto, Qt::Key_Return);
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(connects, std::vector<std::string>{"SIM0::USB::INSTR"});
  EXPECT_EQ(devName.name, "SIM0::USB::INSTR");
}

// At the window's default size each grid column is as wide as its header
// and its cells, and every node's row can be scrolled into view.
TEST_F(WindowTest, GridColumnsFitTheirTextAndEveryRowCanBeReached) {
  const auto expectFit = [](QTableWidget* grid) {
    const QAbstractItemView* view = grid;
    for (int c = 0; c < grid->columnCount(); ++c) {
      EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c))
          << grid->objectName().toStdString() << " header of column " << c;
      EXPECT_GE(grid->columnWidth(c), view->sizeHintForColumn(c))
          << grid->objectName().toStdString() << " cells of column " << c;
    }
    if (grid->rowCount() == 0) return;
    QTableWidgetItem* last = grid->item(grid->rowCount() - 1, 0);
    grid->scrollToItem(last);
    EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualItemRect(last)))
        << grid->objectName().toStdString() << " last row";
  };
  Click("cmdDevWizardNext");
  ASSERT_EQ(Page(), 1);
  Click("cmdAllNodeCheck");
  expectFit(Child<QTableWidget>("grdModulesArray"));
  Click("cmdModWizardNext");
  ASSERT_EQ(Page(), 2);
  EXPECT_GT(Child<QTableWidget>("grdModelArray")->rowCount(), 0);
  expectFit(Child<QTableWidget>("grdModelArray"));
}

TEST_F(WindowTest, PagesAndTheirButtons) {
  EXPECT_EQ(window->windowTitle(), "RMC7300 Configuration Wizard");
  EXPECT_EQ(Page(), 0);
  EXPECT_EQ(Child<QLineEdit>("txtDevName")->text(), "SIM0::GPIB::INSTR");
  EXPECT_FALSE(Child<QPushButton>("cmdDevWizardBack")->isEnabled());
  Click("cmdOption");
  EXPECT_EQ(Child<QLineEdit>("txtDevName")->text(), "SIM0::ASRL::INSTR");
  Click("cmdDevWizardNext");
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(Child<QTableWidget>("grdModulesArray")->rowCount(), 16);
  EXPECT_EQ(Child<QTableWidget>("grdModulesArray")->horizontalHeaderItem(0)->text(), "Node Address");
  EXPECT_EQ(Cell("grdModulesArray", 15, 0), "16");
  QTest::mouseClick(Child<QTableWidget>("grdModulesArray")->viewport(), Qt::LeftButton, {},
                    Child<QTableWidget>("grdModulesArray")->visualItemRect(
                        Child<QTableWidget>("grdModulesArray")->item(5, 0)).center());
  EXPECT_EQ(Child<QLabel>("lblModuleNumber")->text(), "6");
  Click("cmdModWizardNext");
  EXPECT_EQ(Page(), 2);
  EXPECT_FALSE(Child<QPushButton>("cmdSelectModel")->isEnabled()) << "no configured board yet";
  Click("cmdModelWizardBack");
  EXPECT_EQ(Page(), 1);
  Click("cmdModWizardBack");
  EXPECT_EQ(Page(), 0);
  Click("cmdConfCancel0");
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, AssignmentWaitsForTheServiceButton) {
  Click("cmdDevWizardNext");
  QTest::mouseClick(Child<QTableWidget>("grdModulesArray")->viewport(), Qt::LeftButton, {},
                    Child<QTableWidget>("grdModulesArray")->visualItemRect(
                        Child<QTableWidget>("grdModulesArray")->item(3, 0)).center());
  ASSERT_EQ(Child<QLabel>("lblModuleNumber")->text(), "4");
  QString label;
  WhenModalShows([&](QWidget* dialog) {
    label = dialog->findChild<QLabel*>("Label1")->text();
    EXPECT_EQ(dialog->windowTitle(), "Connection");
    os::testing::qt::ExpectNoMinMaxButtons(*dialog);
    os::testing::qt::ExpectTitleFits(*dialog);
    EXPECT_TRUE(dialog->findChild<QLabel*>("imgPushBtn0")->isVisible());
    QTest::qWait(400);  // a status read or two: nothing has finished
    EXPECT_TRUE(dialog->isVisible());
    Sim().PressServiceButton();
  });
  Click("cmdConnect");
  EXPECT_EQ(label, "Push service button of option board .");
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(Cell("grdModulesArray", 3, 1), "Analog Type 1");
}

TEST_F(WindowTest, AnRmc7310FixedSlotWaitsWithoutPictures) {
  sim::InProcess::Enable(sim::Layout::Parse("model RMC7310\nboard spare1 code=2\n"));
  Click("cmdDevWizardNext");
  QTest::mouseClick(Child<QTableWidget>("grdModulesArray")->viewport(), Qt::LeftButton, {},
                    Child<QTableWidget>("grdModulesArray")->visualItemRect(
                        Child<QTableWidget>("grdModulesArray")->item(2, 0)).center());
  QString shown;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    during.stop();
    shown = dialog->objectName() + " " + dialog->findChild<QLabel*>("Label1")->text();
    os::testing::qt::ExpectTitleFits(*dialog);
  });
  during.start(0);
  Click("cmdConnect");  // node 3 of an RMC7310 completes without the button
  EXPECT_EQ(shown, "frmConnect0Dlg Wait...");
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(Cell("grdModulesArray", 2, 1), "Analog Type 2");
}

TEST_F(WindowTest, NodeSearchFillsTheGridAndClosesItself) {
  Click("cmdDevWizardNext");
  // While the search lets messages run: the dialog is up and refuses its close box.
  int progressMax = 0;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->objectName() != "frmProgressDlg") return;
    during.stop();
    progressMax = dialog->findChild<QProgressBar*>("pgbarNodeCount")->maximum();
    EXPECT_EQ(dialog->windowTitle(), "Node Search...");
    EXPECT_FALSE(dialog->close()) << "the close box does nothing while the search runs";
  });
  during.start(0);
  Click("cmdAllNodeCheck");
  EXPECT_EQ(progressMax, 16);
  EXPECT_EQ(Cell("grdModulesArray", 0, 1), "Analog Type 1");
  EXPECT_EQ(Cell("grdModulesArray", 4, 1), "Digital D17");
  EXPECT_EQ(Cell("grdModulesArray", 3, 1), "NONE");
}

// Counts the paints of the search dialog's progress bar that show progress.
class ProgressPaints : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == "pgbarNodeCount") {
      if (static_cast<QProgressBar*>(watched)->value() > 0) ++withProgress;
    }
    return false;
  }
  int withProgress = 0;
};

// Node Search on a controller that falls silent at node 3, run as the program
// runs it (the control's status polling on): the dialog paints its progress,
// the window never stops answering for longer than the session's time-out, and
// the walk ends with the failure in the error box.
TEST_F(WindowTest, NodeSearchOnAControllerThatFallsSilent) {
  os::qt::ThreadTimerPump timers;
  Click("cmdOption");  // the serial resource: no device clear, the catch-up is a query
  Click("cmdDevWizardNext");
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  Sim().InjectFault(sim::Fault::Silence("[NODE 3"));
  ProgressPaints paints;
  qApp->installEventFilter(&paints);
  QElapsedTimer sinceTick;
  qint64 longestGapMs = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGapMs = std::max(longestGapMs, sinceTick.restart());
  });
  ticker.start(20);
  sinceTick.start();
  QElapsedTimer took;
  took.start();
  Click("cmdAllNodeCheck");
  const qint64 tookMs = took.elapsed();
  ticker.stop();
  qApp->removeEventFilter(&paints);
  Sim().RestoreLink();
  EXPECT_GT(paints.withProgress, 0) << "the dialog shows its progress";
  // The window's timers may wait for a board read and a status poll in a
  // row; input, Cancel included, is served between the two (see
  // CancelOnASilentLine).
  EXPECT_LT(longestGapMs, NodeSearch::kUsualTimeoutMs) << "the window answers";
  EXPECT_LT(tookMs, 20000) << "a walk that went on would take a time-out or more per node";
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1231);
  EXPECT_EQ(Cell("grdModulesArray", 1, 1), "Analog Type 1");
  std::printf("node search on a silent line: %lld ms, longest wait of the window %lld ms\n",
              static_cast<long long>(tookMs), static_cast<long long>(longestGapMs));
}

// Node Search on a socket whose controller stops while node 2's first
// channel word is read, with the control's status polling on: the read (10 s)
// and the identity exchange after it (3 s) time out, the dialog goes and one
// error box says why. Node 2's row is not shown as read.
TEST_F(WindowTest, NodeSearchOnASocketThatFallsSilentAtAChannelWord) {
  using Clock = std::chrono::steady_clock;
  os::qt::ThreadTimerPump timers;
  sim::ServerOptions options;
  options.pty = false;
  options.tcp = true;
  sim::Server server(sim::InProcess::Shared(), options);
  window->Model().devNameText = server.TcpResource();
  Click("cmdDevWizardNext");
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  const QString node2Before = Cell("grdModulesArray", 1, 1);
  Clock::time_point silentFrom{};
  beforeRead = [&](int16_t node, int16_t index) {
    if (node != 2 || index != 1 || silentFrom != Clock::time_point{}) return;
    Sim().InjectFault(sim::Fault::Silence());
    silentFrom = Clock::now();
  };
  Click("cmdAllNodeCheck");  // returns when the dialog has gone
  const Clock::time_point closedAt = Clock::now();
  const QString node2After = Cell("grdModulesArray", 1, 1);
  Sim().RestoreLink();
  window.reset();  // disconnects before the server goes
  ASSERT_NE(silentFrom, Clock::time_point{}) << "node 2's channel word was never read";
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - silentFrom).count();
  std::printf("socket falling silent at a channel word: dialog gone %lld ms after\n", static_cast<long long>(tookMs));
  EXPECT_LT(tookMs, NodeSearch::kUsualTimeoutMs + NodeSearch::kBoardReadTimeoutMs + 1500) << "the two time-outs";
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1231);
  EXPECT_EQ(node2After, node2Before) << "node 2 was not read";
}

// A board that does not answer its code while the controller does: its row
// says so, in a text of its own, and the search goes on.
TEST_F(WindowTest, NodeSearchShowsANodeThatDoesNotAnswerAsUnread) {
  Click("cmdDevWizardNext");
  ASSERT_EQ(Cell("grdModulesArray", 4, 1), "NONE") << "node 5's slot is empty before the first search";
  beforeRead = [](int16_t node, int16_t index) {
    if (node == 5 && index == 0) Sim().InjectFault(sim::Fault::NoReply("[EEPR?"));
  };
  Click("cmdAllNodeCheck");
  beforeRead = nullptr;
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(Cell("grdModulesArray", 4, 1), QString(kUnreadText));
  EXPECT_EQ(Cell("grdModulesArray", 5, 1), "Digital D33") << "the search went on";
}

// Where the user presses Cancel during Node Search on a line gone silent: just
// after a board read went out, or just after the control's status poll did.
// Each holds the wizard's thread for one 3 s time-out; no second one may
// start once Cancel was pressed.
enum class CancelAt { BoardRead, StatusPoll };

class CancelOnASilentLine : public WindowTest, public ::testing::WithParamInterface<CancelAt> {};

TEST_P(CancelOnASilentLine, ClosesTheSearchWithinOneTimeOut) {
  using Clock = std::chrono::steady_clock;
  os::qt::ThreadTimerPump timers;
  Click("cmdOption");  // the serial resource: the catch-up after a failure is a query
  Click("cmdDevWizardNext");
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  Sim().InjectFault(sim::Fault::Silence("[NODE 3"));

  std::atomic<QPushButton*> cancel{nullptr};
  std::atomic<bool> silent{false};  // node 3's read went out: nothing answers from here
  std::atomic<bool> pressed{false};
  std::atomic<Clock::rep> pressedAt{0};
  Clock::time_point closedAt{};
  // Runs on any thread: the click reaches the dialog through its event queue,
  // as a real click arrives while the thread is held by an exchange.
  const auto press = [&] {
    if (pressed.exchange(true)) return;
    pressedAt = Clock::now().time_since_epoch().count();
    QPushButton* button = cancel;
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
  };
  beforeRead = [&](int16_t node, int16_t index) {
    if (!cancel) {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog && dialog->objectName() == "frmProgressDlg");
      QObject::connect(dialog, &QDialog::finished, [&] { closedAt = Clock::now(); });
      cancel = dialog->findChild<QPushButton*>("cmdCancel");
    }
    if (node != 3 || index != 0) return;
    silent = true;
    if (GetParam() == CancelAt::BoardRead) press();
  };
  // Any message that is not a board read comes from the status poll.
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    size_t seen = Sim().Messages().size();
    while (!stop) {
      const size_t now = Sim().Messages().size();
      if (now > seen && silent && !reading && GetParam() == CancelAt::StatusPoll) press();
      seen = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Click("cmdAllNodeCheck");
  stop = true;
  watcher.join();
  Sim().RestoreLink();
  ASSERT_TRUE(pressed) << "Cancel was never pressed";
  ASSERT_NE(closedAt, Clock::time_point{}) << "the dialog never closed";
  const auto answeredMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - Clock::time_point(Clock::duration(pressedAt.load())))
          .count();
  std::printf("Cancel answered after %lld ms\n", static_cast<long long>(answeredMs));
  EXPECT_LE(answeredMs, NodeSearch::kBoardReadTimeoutMs + 700) << "one time-out and a little";
  EXPECT_EQ(Cell("grdModulesArray", 1, 1), "Analog Type 1") << "the nodes read before are kept";
}

INSTANTIATE_TEST_SUITE_P(WindowTest, CancelOnASilentLine, ::testing::Values(CancelAt::BoardRead, CancelAt::StatusPoll),
                         [](const auto& testCase) {
                           return std::string(testCase.param == CancelAt::BoardRead ? "JustAfterABoardRead"
                                                                                : "JustAfterAStatusPoll");
                         });

// rmc7300-sim's pseudo-terminal, reached by its link, goes away while Finish
// writes (the simulator killed): one error box, page 2. Once a simulator is
// back on the same link, Finish connects again, writes the boards and the
// window closes.
TEST_F(WindowTest, FinishAfterTheSimulatorIsBackOnItsLink) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("wizard-window-test-" + std::to_string(::getpid()));
  sim::ServerOptions options;
  options.linkPath = link;
  auto server = std::make_unique<sim::Server>(sim::InProcess::Shared(), options);
  window->Model().devNameText = "ASRL" + link.string() + "::INSTR";
  Click("cmdDevWizardNext");
  Click("cmdAllNodeCheck");
  Click("cmdModWizardNext");
  Child<QTableWidget>("grdModelArray")->setCurrentCell(0, 0);  // node 1, channel 1
  Click("cmdDeleteModel");
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  beforeWrite = [&](int16_t, int16_t) { server.reset(); };
  Click("cmdConfFinish");
  beforeWrite = nullptr;
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(Page(), 2);
  ASSERT_TRUE(window->isVisible());

  auto back = std::make_shared<sim::Controller>();
  server = std::make_unique<sim::Server>(back, options);
  Click("cmdConfFinish");
  EXPECT_EQ(boxes.errors.size(), 1u) << boxes.errors.back().second;
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(back->Eeprom(1, 1), 0) << "node 1's channel 1 cleared";
  EXPECT_EQ(back->Eeprom(1, 20), 0);
  EXPECT_EQ(back->Eeprom(1, 2), 4) << "its channel 2 kept";
}

TEST_F(WindowTest, SpecialOrderThroughBothDialogs) {
  Click("cmdDevWizardNext");
  Click("cmdAllNodeCheck");  // the search closes its dialog itself
  Click("cmdModWizardNext");
  ASSERT_EQ(Cell("grdModelArray", 0, 0), "[1]  Analog Type 1");
  EXPECT_TRUE(Child<QPushButton>("cmdSelectModel")->isEnabled());
  std::vector<int32_t> codes;
  WhenDialogShows("frmSelectModelDlg", [](QWidget* select) {
    auto* series = select->findChild<QListWidget*>("lstSeriesName");
    series->setCurrentRow(series->count() - 1);
    EXPECT_EQ(select->findChild<QListWidget*>("lstModelName")->item(0)->text(), "Special Order");
    // Pressed from the event loop, not from inside this timer's call, so
    // that the next dialog's timer runs while the special-order dialog is up.
    auto* ok = select->findChild<QPushButton*>("cmdOk");
    QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
  });
  WhenDialogShows("frmSupInfoDlg", [&](QWidget* info) {
    EXPECT_EQ(info->windowTitle(), "Infomation");
    info->findChild<QLineEdit*>("txtMaxVoltage")->setText("12.5");
    info->findChild<QComboBox*>("cmbFormatV")->setEditText("xxxxx.0");
    info->findChild<QComboBox*>("cmbFormatA")->setEditText("xxxxx.0");  // 1 A: the start-up 0.0001 counts are refused
    QTest::mouseClick(info->findChild<QPushButton*>("cmdSupInfoOk"), Qt::LeftButton);
    for (const auto& e : boxes.errors) codes.push_back(e.first);
    EXPECT_TRUE(info->isVisible()) << "a refused value keeps the dialog open";
    info->findChild<QComboBox*>("cmbFormatV")->setEditText("xxxx.x");
    QTest::mouseClick(info->findChild<QPushButton*>("cmdSupInfoOk"), Qt::LeftButton);
  });
  Click("cmdSelectModel");
  EXPECT_EQ(codes, (std::vector<int32_t>{3002}));
  EXPECT_EQ(Cell("grdModelArray", 0, 2), "Special Order");
  EXPECT_EQ(window->Model().Models().SupInfo().At(1, 1), (SupInfoType{12.5, 1.0, 4, 5}));
}

TEST_F(WindowTest, AFailedStatusReadStopsTheTimerBeforeItsErrorBox) {
  devName.name = "SIM0::USB::INSTR";  // a lost link fails its status read at once
  window->Model().devNameText = devName.name;
  Click("cmdDevWizardNext");
  ASSERT_TRUE(boxes.errors.empty());
  // The link goes down while the wait dialog polls.
  WhenDialogShows("frmConnectDlg", [](QWidget*) {
    Sim().InjectFault(sim::Fault::DropLink("LOST"));
    bool dropped = false;
    Sim().Handle("LOST", dropped);
  });
  bool inBox = false;
  boxes.onShow = [&] {
    if (inBox) return;
    inBox = true;
    QTest::qWait(1000);  // the event loop runs while the box is up: no further tick may run
    inBox = false;
  };
  Click("cmdConnect");
  Sim().RestoreLink();
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1226);
  EXPECT_EQ(Cell("grdModulesArray", 0, 1), "NONE") << "the grid is as it was";
}

// A refused state root refuses the registry too: the error box comes from
// wRmcCommon's library without it, says why the control could not be
// created, and the start-up ends there, as main then ends the program.
TEST(RefusedStateRoot, TheErrorBoxSaysWhyAndTheStartUpEnds) {
  apps::testing::ForEachRefusedRoot([](const os::testing::RootRefusal& refusal, const std::filesystem::path& root) {
    apps::testing::ErrorBoxReader reader;
    apps::VisaSessionTimeout timeout;
    apps::CommonMsgBoxes boxes;
    apps::DeviceOptionsSource deviceOptions;
    DeviceOptionsDevName devName(deviceOptions);
    FrmMainPorts ports;
    ports.createDatabase = CreateZelBaseDatabase;
    ports.createControl = CreateRmc7300Control;
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.timeout = &timeout;
    FrmMain window(std::move(ports));
    EXPECT_FALSE(window.Load()) << refusal.label;
    ASSERT_EQ(reader.boxes.size(), 1u) << refusal.label;
    apps::testing::ExpectRefusalBox(reader.boxes[0], "Rmc7300.Rmc7300", refusal, root);
  });
}

TEST(RefusedStateRoot, TheProgramIsHeldByItsBoxNotEndedSilently) { apps::testing::ExpectProgramHeldByItsBox("wRmcConf"); }

}  // namespace
}  // namespace wizard
