// Smoke tests of the main window under the offscreen platform: it starts ready
// to scan, scans the simulated controller through the real control, copies the
// report, refuses to close during a scan, and the program runs once per user.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLocale>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "app_services/testing/com_environment.h"
#include "app_services/testing/refused_root.h"
#include "com/activation.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main.h"
#include "os/testing/child_process.h"
#include "os/testing/qt/find_child.h"
#include "os/testing/qt/on_screen.h"
#include "sim/in_process.h"
#include "single_instance.h"

namespace nodechecker {
namespace {

using testing::FakeBoxes;
using testing::FakeDevName;

// COM with the build's registry and catalogue, and a Qt application of the
// test program's own that is destroyed at its end.
class QtEnvironment : public apps::testing::ComEnvironment {
 public:
  // QApplication keeps references to argc and argv for its whole life, so both are static and
  // outlive app_.
  void SetUp() override {
    ComEnvironment::SetUp();
    static int argc = 1;
    static char name[] = "nodechecker_window_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    // The Qt application goes first, in the reverse of the SetUp order, so it no longer exists
    // when COM is torn down.
    app_.reset();
    ComEnvironment::TearDown();
  }

 private:
  std::unique_ptr<QApplication> app_;
};
// Registered during static initialisation, so it runs before any test; gtest owns the environment
// object.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The window's ports as main wires them, with these boxes and DevName.
FrmMainPorts ComPorts(SessionTimeout& timeout, MessageBoxes& boxes, DevNameSource& devName) {
  // showOptionsDialog and programFolder are left unset here; WindowTest fills them in, and the
  // refused-root test leaves them empty.
  FrmMainPorts ports;
  ports.createCatalogue = CreateZelBaseCatalogue;
  ports.createControl = CreateRmc7300Control;
  ports.timeout = &timeout;
  ports.boxes = &boxes;
  ports.devName = &devName;
  return ports;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The in-process simulator is enabled before the window exists and disabled only after the
    // window is destroyed, so the control never outlives it.
    sim::InProcess::Enable();
    FrmMainPorts ports = ComPorts(timeout, boxes, devName);
    ports.showOptionsDialog = [this](QWidget*) {
      devName.name = "SIM0::USB::INSTR";
      return true;
    };
    ports.programFolder = "/opt/rmc";
    window = std::make_unique<FrmMain>(std::move(ports));
    ASSERT_TRUE(window->Load());
    window->show();
    // Lays the window out at the initial splitter position once it is shown. StartsReadyToScan
    // expects the grip at y 200, which is 3000 twips at 15 twips per pixel.
    window->SizeControls(kInitialSplitter);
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
  QString Status() const { return Child<QLabel>("sbMainPanel1")->text(); }
  // Rows the model gives a height of zero are hidden, not removed, so only rows that are not
  // hidden are counted.
  int VisibleRows() const {
    auto* grid = Child<QTableWidget>("grdNodeSearch");
    int visible = 0;
    for (int r = 0; r < grid->rowCount(); ++r) visible += grid->isRowHidden(r) ? 0 : 1;
    return visible;
  }
  // Clicks the real toolbar button rather than triggering the action. The scan runs to its end
  // inside this click, because the model pumps events while it works.
  void ClickToolbar(const char* action) {
    auto* toolbar = Child<QToolBar>("tbMain");
    QWidget* button = toolbar->widgetForAction(window->Action(action));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Keeps a picture of the window when NODECHECKER_SCREENSHOT names a file.
  void Screenshot() {
    if (const char* path = std::getenv("NODECHECKER_SCREENSHOT")) window->grab().save(path);
  }

  VisaSessionTimeout timeout;
  FakeBoxes boxes;
  FakeDevName devName;
  std::unique_ptr<FrmMain> window;
};

// The window's default size shrinks to the screen where the screen is
// smaller (the second run of this test has QT_SCALE_FACTOR=2 on a 1280 x 800
// screen), so that the status bar stays in sight.
TEST_F(WindowTest, MainWindowFitsOnScreen) { os::testing::qt::ExpectOnScreen(*window); }

// 72 rows at the start are 36 nodes of two rows each: row 71 holds node 36, and every node cell
// spans two rows.
TEST_F(WindowTest, StartsReadyToScan) {
  EXPECT_EQ(window->windowTitle(), "RMC7300 Node Address Checker");
  EXPECT_EQ(Status(), "Please start Node Search");
  EXPECT_EQ(Child<QLabel>("sbMainPanel2")->text(), "SIM0::GPIB::INSTR");
  EXPECT_EQ(Child<QLabel>("sbMainPanel2")->toolTip(), "Device Name");
  EXPECT_FALSE(window->Action("mnuCopy")->isEnabled());
  EXPECT_FALSE(window->Action("tbStop")->isEnabled());
  EXPECT_TRUE(window->Action("tbFind")->isEnabled());
  EXPECT_TRUE(window->Action("mnuNodeFineView")->isChecked());
  EXPECT_EQ(window->Action("mnuNodeSearch")->text(), "Start S&earch");
  EXPECT_EQ(window->Action("tbCopy")->toolTip(), "Copy to clipboard");
  auto* grid = Child<QTableWidget>("grdNodeSearch");
  EXPECT_EQ(grid->rowCount(), 72);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Board Type");
  EXPECT_EQ(grid->item(71, 0)->text(), "36");
  EXPECT_EQ(grid->rowSpan(0, 0), 2);
  EXPECT_EQ(grid->columnWidth(0), 80);
  EXPECT_FALSE(Child<QProgressBar>("prgProcessing")->isVisible());
  EXPECT_TRUE(Child<QPlainTextEdit>("txtInfo")->toPlainText().isEmpty());
  EXPECT_EQ(Child<QWidget>("imgSplitter")->y(), 200);  // 3000 twips
}

TEST_F(WindowTest, ScansTheSimulatedControllerAndCopiesTheReport) {
  ClickToolbar("tbFind");
  // On failure, the message of the first error box is shown.
  EXPECT_TRUE(boxes.errors.empty()) << (boxes.errors.empty() ? "" : boxes.errors[0].second);
  EXPECT_EQ(Status(), "END");
  EXPECT_TRUE(window->Action("mnuCopy")->isEnabled());
  EXPECT_FALSE(Child<QProgressBar>("prgProcessing")->isVisible());
  const QString info = Child<QPlainTextEdit>("txtInfo")->toPlainText();
  EXPECT_TRUE(info.endsWith("\nHashCode=CCC0CFFEF")) << info.toStdString();
  auto* grid = Child<QTableWidget>("grdNodeSearch");
  // After the scan the grid holds 79 rows instead of the 72 it had before the scan.
  EXPECT_EQ(grid->rowCount(), 79);
  EXPECT_EQ(grid->item(2, 1)->text(), "Analog Type 1");
  EXPECT_EQ(grid->item(2, 3)->text(), "JOX60-1");
  Screenshot();

  // Ctrl+C on the window reaches the Copy menu's shortcut; the clipboard must then hold exactly
  // the model's report.
  QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
  const QString report = QGuiApplication::clipboard()->text();
  EXPECT_EQ(report.toStdString(), window->Model().ClipText());
  // The report uses CR LF line ends, unlike the information pane, which shows plain lines.
  EXPECT_TRUE(report.startsWith("RMC7300 Node Address Checker\r\nVANDREL ELECTRONICS CORP.\r\nDate\t"));
  EXPECT_TRUE(report.endsWith("HashCode=CCC0CFFEF"));
}

// Before the scan, Copy is disabled, so Ctrl+C in the grid or the pane must leave the user's
// clipboard untouched. After the scan, either widget gives the model's report.
TEST_F(WindowTest, CtrlCCopiesOnlyTheReportAndNothingWhileCopyIsDisabled) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("the user's own text");
  auto* grid = Child<QTableWidget>("grdNodeSearch");
  auto* pane = Child<QPlainTextEdit>("txtInfo");
  ASSERT_FALSE(window->Action("mnuCopy")->isEnabled());
  grid->setFocus();
  grid->setCurrentCell(0, 0);  // "1"
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  pane->setPlainText("pane text");
  pane->selectAll();
  QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().toStdString(), "the user's own text");

  ClickToolbar("tbFind");
  ASSERT_TRUE(window->Action("mnuCopy")->isEnabled());
  for (QWidget* focus : {static_cast<QWidget*>(grid), static_cast<QWidget*>(pane)}) {
    clipboard->setText("the user's own text");
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text().toStdString(), window->Model().ClipText()) << focus->objectName().toStdString();
  }
}

TEST(GeneralDate, IsTheShortDateAndLongTimeOfTheLocaleWithoutTimeZone) {
  struct Case {
    QLocale locale;
    const char* format;  // what the general date looks like there
  };
  const QLocale before;
  // The time point and the QDateTime are the same instant, so GeneralDate can be compared with
  // Qt's own formatting of it.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1797271390));
  const QDateTime local = QDateTime::fromSecsSinceEpoch(1797271390);
  for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yy h:mm:ss AP"},
                        Case{QLocale(QLocale::German, QLocale::Germany), "dd.MM.yy HH:mm:ss"},
                        Case{QLocale::c(), "d MMM yyyy HH:mm:ss"}}) {
    // GeneralDate reads the default QLocale, so each case sets it; the default found before the
    // test is put back at the end.
    QLocale::setDefault(c.locale);
    EXPECT_EQ(GeneralDate(when), c.locale.toString(local, c.format).toStdString()) << c.format;
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // With no date, only midnight is formatted, in the locale's long time without the date.
  EXPECT_EQ(GeneralDate(std::nullopt), "12:00:00 AM");  // the zero date: midnight, no date
  QLocale::setDefault(before);
}

TEST_F(WindowTest, CloseIsRefusedDuringAScan) {
  bool visibleAfterClose = false;
  // The zero-delay timer fires from inside the scan's event pumping, so the close is attempted
  // while the scan runs.
  QTimer::singleShot(0, window.get(), [&] {
    window->close();
    visibleAfterClose = window->isVisible();
  });
  window->Action("mnuNodeSearch")->trigger();
  EXPECT_TRUE(visibleAfterClose);
  // The refused close shows exactly one error box, number 1001, and the scan still runs to its
  // end.
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], (std::pair<int32_t, std::string>{1001, "Can't exit while search is in progress"}));
  EXPECT_EQ(Status(), "END");  // the scan went on
  // Once the scan is over, closing is allowed.
  EXPECT_TRUE(window->close());
}

TEST_F(WindowTest, StopEndsTheScanEarly) {
  // Stop once the scan has begun (a stop before it starts is cleared by it).
  QTimer stopper;
  // Polls on every pass of the event loop until the progress bar shows that the scan has begun,
  // then clicks Stop once.
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (!Child<QProgressBar>("prgProcessing")->isVisible()) return;
    stopper.stop();
    ClickToolbar("tbStop");
  });
  stopper.start(0);
  ClickToolbar("tbFind");
  EXPECT_EQ(Status(), "Cancelled");
  EXPECT_FALSE(Child<QProgressBar>("prgProcessing")->isVisible());
}

// View All starts checked, so the first click turns it off and leaves 23 rows visible. Triggering
// the menu item turns it back on, with all 79 rows visible.
TEST_F(WindowTest, ViewAllButtonShowsTheModeAfterEveryClick) {
  ClickToolbar("tbFind");
  ClickToolbar("tbViewAll");
  EXPECT_FALSE(window->Action("tbViewAll")->isChecked());
  EXPECT_FALSE(window->Action("mnuNodeFineView")->isChecked());
  // The terms add up to 23 rows.
  EXPECT_EQ(VisibleRows(), 2 + 2 + 2 + 2 + 4 + 4 + 3 + 4);
  window->Action("mnuNodeFineView")->trigger();
  EXPECT_TRUE(window->Action("tbViewAll")->isChecked());
  EXPECT_EQ(VisibleRows(), 79);
}

TEST_F(WindowTest, SplitterDragStopsAThousandTwipsFromTheTop) {
  auto* grip = Child<QWidget>("imgSplitter");
  auto* grid = Child<QTableWidget>("grdNodeSearch");
  // Pressing the grip shows the drag bar.
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(5, 1));
  EXPECT_TRUE(Child<QWidget>("picSplitter")->isVisible());
  // A hand-built move event carries the held left button, 500 pixels above the grip, far past the
  // top limit.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, -500), grip->mapToGlobal(QPointF(5, -500)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(grip, &move);
  QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(5, -500));
  EXPECT_FALSE(Child<QWidget>("picSplitter")->isVisible());
  // The drag is held at 1000 twips, 66 pixels by integer division; the grid's bottom edge ends
  // where the grip begins.
  EXPECT_EQ(grip->y(), 1000 / 15);
  EXPECT_EQ(grid->y() + grid->height(), 1000 / 15);
}

TEST_F(WindowTest, OptionsShowsTheChosenResource) {
  window->Action("mnuDevice")->trigger();
  EXPECT_EQ(Child<QLabel>("sbMainPanel2")->text(), "SIM0::USB::INSTR");
}

TEST(SingleInstance, SecondInstanceSeesTheFirst) {
  // While the first instance exists, a second one with the same name sees it; once the first is
  // destroyed, the next sees none.
  auto first = std::make_unique<SingleInstance>("nodechecker-test-instance");
  EXPECT_FALSE(first->AnotherIsRunning());
  EXPECT_TRUE(SingleInstance("nodechecker-test-instance").AnotherIsRunning());
  first.reset();
  EXPECT_FALSE(SingleInstance("nodechecker-test-instance").AnotherIsRunning());
}

TEST(SingleInstance, AnInstanceThatDiedDoesNotCount) {
  os::testing::Signal started;
  // The child process holds an instance and waits until it is killed, so it never releases the
  // instance in the normal way.
  os::testing::ChildProcess first([&] {
    SingleInstance instance("nodechecker-test-died");
    started.Notify();
    ::pause();
    return true;
  });
  ASSERT_TRUE(started.WaitFor(os::testing::kLongWait));
  EXPECT_TRUE(SingleInstance("nodechecker-test-died").AnotherIsRunning());
  first.Kill();
  // After the kill, the instance left behind by the dead process no longer counts.
  EXPECT_FALSE(SingleInstance("nodechecker-test-died").AnotherIsRunning());
}

TEST(SingleInstance, ProgramEndsAtOnceWhileAnotherRuns) {
  const char* buildDir = std::getenv("RMC7300_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr);
  // RMC7300_BUILD_DIR must name the build tree that holds the real program.
  const std::string program = (std::filesystem::path(buildDir) / "bin" / "wRmcNode").string();
  ASSERT_TRUE(std::filesystem::exists(program));
  // Holds the default instance, so the real program started below should find another instance
  // running and end at once.
  SingleInstance running;
  ASSERT_FALSE(running.AnotherIsRunning());
  os::testing::ChildProcess second([&] {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    return false;
  });
  // The child must exit successfully within 60 seconds.
  EXPECT_TRUE(second.Succeeded(std::chrono::seconds(60)));
}

// A refused state root refuses the registry too: the error box comes from
// wRmcCommon's library without it, says why the catalogue could not be
// created, and the start-up ends there, as main then ends the program.
TEST(RefusedStateRoot, TheErrorBoxSaysWhyAndTheStartUpEnds) {
  // For each way the state root can be refused, a real window with the common message boxes must
  // fail Load after showing exactly one box that names the ZelBase.ZelBase class.
  apps::testing::ForEachRefusedRoot([](const os::testing::RootRefusal& refusal, const std::filesystem::path& root) {
    apps::testing::ErrorBoxReader reader;
    VisaSessionTimeout timeout;
    CommonMsgBoxes boxes;
    DeviceOptionsSource devName;
    FrmMain window(ComPorts(timeout, boxes, devName));
    EXPECT_FALSE(window.Load()) << refusal.label;
    ASSERT_EQ(reader.boxes.size(), 1u) << refusal.label;
    apps::testing::ExpectRefusalBox(reader.boxes[0], "ZelBase.ZelBase", refusal, root);
  });
}

TEST(RefusedStateRoot, TheProgramIsHeldByItsBoxNotEndedSilently) { apps::testing::ExpectProgramHeldByItsBox("wRmcNode"); }

}  // namespace
}  // namespace nodechecker
