// Smoke tests of the About and error dialogs, on their own and as the server
// shows them inside a Qt program (through the UI module it loads).
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

#include "about_box_dialog.h"
#include "com/activation.h"
#include "error_box_dialog.h"
#include "os/qt/ui_hooks.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/testing/qt/on_screen.h"
#include "os/testing/qt/shown_whole.h"
#include "os/testing/qt/window_frame.h"
#include "os/testing/scoped_state_root.h"
#include "os/ui_hooks.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace wrmccommon {
namespace {

using os::testing::qt::WhenModalShows;

// Widgets need a Qt application, so one is started once for the whole suite and shared with
// HostedServerTest.
class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { os::testing::qt::StartApplication("wrmccommon_dialogs_test"); }

  // An ASSERT failure inside this void helper returns only from the helper; the test itself
  // carries on.
  static void ClickOk(QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }
};

// The five rows match the fixed list of files the server shows. Rows without version data have
// empty product and build cells.
AboutBoxContent SampleAbout() {
  AboutBoxContent content;
  content.rows = {{"RMC7300 Configuration Wizard", "wRmcConf", "2.3.0.7"},
                  {"", "wRmcNode", ""},
                  {"", "wRmcCal", ""},
                  {"RMC7300 Controller Control", "libRmc7300.so", "1.1.0"},
                  {"", "libZelBase.so", ""}};
  return content;
}

TEST_F(DialogTest, AboutBoxShowsTitleAndVersionList) {
  AboutBoxDialog dialog(SampleAbout());
  EXPECT_EQ(dialog.windowTitle(), "About RMC7300 Utilities");
  os::testing::qt::ExpectNoMinMaxButtons(dialog);
  os::testing::qt::ExpectTitleFits(dialog);
  auto* title = dialog.findChild<QLabel*>("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "RMC7300 Utilities VER2.3");
  EXPECT_TRUE(title->font().bold());
  EXPECT_EQ(title->font().pixelSize(), 14);

  // Columns 0 and 1 have minimum widths of 130 and 90 even when their text is shorter.
  QTreeWidget* list = dialog.VersionList();
  ASSERT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->headerItem()->text(0), "Program");
  EXPECT_EQ(list->headerItem()->text(1), "EXE/DLL Name");
  EXPECT_EQ(list->headerItem()->text(2), "Build");
  EXPECT_GE(list->columnWidth(0), 130);
  EXPECT_GE(list->columnWidth(1), 90);
  ASSERT_EQ(list->topLevelItemCount(), 5);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "RMC7300 Configuration Wizard");
  EXPECT_EQ(list->topLevelItem(0)->text(2), "2.3.0.7");
  EXPECT_EQ(list->topLevelItem(3)->text(1), "libRmc7300.so");
  EXPECT_EQ(list->topLevelItem(4)->text(0), "");
}

// The version list shows every name and build whole, and every row, without
// scroll bars, and the box opens whole in the middle of the screen, at any
// scale (the second run of this test has QT_SCALE_FACTOR=2 on a 1280 x 800
// screen).
TEST_F(DialogTest, AboutBoxShowsItsTextsWholeOnScreen) {
  AboutBoxContent content = SampleAbout();
  // A sixth row with the longest name and build stretches the column widths that the checks below
  // must fit.
  content.rows.push_back({"RMC7300 Node Address Checker", "wRmcNode", "2.3.10.1234"});
  AboutBoxDialog dialog(content);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  os::testing::qt::ExpectOnScreen(dialog);
  os::testing::qt::ExpectCentredOnScreen(dialog);
  os::testing::qt::ExpectControlsShownWhole(dialog);

  QTreeWidget* list = dialog.VersionList();
  int columns = 0;
  for (int c = 0; c < list->columnCount(); ++c) {
    SCOPED_TRACE(list->headerItem()->text(c).toStdString());
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      // Each column must be at least as wide as every cell's size hint, so no name or build is cut
      // off.
      EXPECT_GE(list->columnWidth(c), list->sizeHintForIndex(list->model()->index(row, c)).width())
          << list->topLevelItem(row)->text(c).toStdString();
    }
    EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c));
    columns += list->columnWidth(c);
  }
  // Together the columns must fit inside the viewport, which is what keeps the horizontal scroll
  // bar away.
  EXPECT_LE(columns, list->viewport()->width());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  // and every row, without a scroll bar down it
  const int last = list->topLevelItemCount() - 1;
  // The last row's bottom edge must lie inside the viewport, so every row shows without scrolling.
  EXPECT_LE(list->visualItemRect(list->topLevelItem(last)).bottom(), list->viewport()->rect().bottom());
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());
  // Without names to show (no version data) the program column keeps its own width.
  AboutBoxDialog unnamed(AboutBoxContent{"", "", {{"", "wRmcConf", ""}}});
  EXPECT_EQ(unnamed.VersionList()->columnWidth(0), 130);
}

TEST_F(DialogTest, AboutBoxClosesWithOneOnOkAndTwoOnEsc) {
  {
    AboutBoxDialog dialog(SampleAbout());
    // exec blocks, so the action on the modal has to be registered before exec is called.
    WhenModalShows([](QWidget* modal) { ClickOk(modal); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  }
  {
    AboutBoxDialog dialog(SampleAbout());
    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  }
}

TEST_F(DialogTest, ErrorBoxShowsTheCodeLineInBoldAboveTheMessage) {
  // The message holds markup that must show as literal text, which the PlainText check below
  // proves.
  ErrorBoxDialog dialog({"App Error Code: -5", "Cannot update ZELCFG.LOG file. <b>not markup</b>"});
  EXPECT_EQ(dialog.windowTitle(), "RMC7300 Utilities Application Error Message");
  os::testing::qt::ExpectNoMinMaxButtons(dialog);
  os::testing::qt::ExpectTitleFits(dialog);
  auto* code = dialog.findChild<QLabel*>("codeLine");
  auto* message = dialog.findChild<QLabel*>("message");
  ASSERT_NE(code, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(code->text(), "App Error Code: -5");
  EXPECT_TRUE(code->font().bold());
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->text(), "Cannot update ZELCFG.LOG file. <b>not markup</b>");

  // Return triggers the default button, which accepts the dialog just as OK does.
  WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// The server inside a Qt program: it loads the UI module and shows real dialogs.
class HostedServerTest : public DialogTest {
 protected:
  // COM is initialised and the box is created by ProgID. The beep is swapped for a no-op, and the
  // previous hooks are kept for TearDown.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(coInit_.Result()));
    ASSERT_EQ(com::CreateInstance(kProgIdCommonMsgBox, box_), S_OK);
    os::ui::Hooks hooks;
    hooks.beep = [] {};
    previousHooks_ = os::ui::InstallHooks(hooks);
  }
  void TearDown() override { os::ui::InstallHooks(previousHooks_); }

  // Declared first, root_ is built before COM starts and destroyed after COM has shut down.
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize coInit_;
  com::ComPtr<ICommonMsgBox> box_;
  os::ui::Hooks previousHooks_;
};

TEST_F(HostedServerTest, ErrorBoxIsAQtDialogWithTheFormattedCode) {
  QString codeLine;
  // The label is read inside the callback because the dialog can only be reached while it is
  // shown.
  WhenModalShows([&codeLine](QWidget* modal) {
    if (auto* label = modal->findChild<QLabel*>("codeLine")) codeLine = label->text();
    ClickOk(modal);
  });
  int32_t result = 0;
  EXPECT_EQ(box_->ShowErrorBox(-5, "Cannot update ZELCFG.LOG file.", &result), S_OK);
  EXPECT_EQ(result, kBoxClosedOk);
  EXPECT_EQ(codeLine, "App Error Code: -5");
}

TEST_F(HostedServerTest, AboutBoxIsAQtDialogClosedWithEsc) {
  int rows = -1;
  WhenModalShows([&rows](QWidget* modal) {
    if (auto* list = modal->findChild<QTreeWidget*>("versionList")) rows = list->topLevelItemCount();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  int32_t result = 0;
  // A folder that does not exist still gives the full list of five rows, with empty cells; Esc
  // gives kBoxClosedCancel.
  EXPECT_EQ(box_->ShowAboutBox("/nonexistent/programs", &result), S_OK);
  EXPECT_EQ(result, kBoxClosedCancel);
  EXPECT_EQ(rows, 5);
}

// A Qt program's own hooks (os/qt/ui_hooks.h): the error box beeps with the
// desktop's beep, not with a BEL written to the program's stderr.
TEST_F(HostedServerTest, ErrorBoxBeepsThroughTheDesktopInAQtProgram) {
  // Clearing the fixture's no-op beep leaves only the desktop hooks that ScopedUiHooks installs on
  // the next line.
  os::ui::InstallHooks({});  // none but the program's own (TearDown puts the fixture's back)
  os::qt::ScopedUiHooks desktop;
  std::FILE* captured = std::tmpfile();
  ASSERT_NE(captured, nullptr);
  // Flushing first keeps earlier buffered output out of the capture; fd 2 is saved with dup so it
  // can be restored.
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  ::dup2(::fileno(captured), 2);
  WhenModalShows([](QWidget* modal) { ClickOk(modal); });
  int32_t result = 0;
  EXPECT_EQ(box_->ShowErrorBox(3, "text", &result), S_OK);
  // Flushing again before restoring fd 2 makes sure everything the box wrote has reached the
  // temporary file.
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  std::string written;
  std::rewind(captured);
  for (int c; (c = std::fgetc(captured)) != EOF;) written += static_cast<char>(c);
  std::fclose(captured);
  // No BEL byte on stderr shows that the beep went through the desktop hooks.
  EXPECT_EQ(written.find('\a'), std::string::npos);
  EXPECT_EQ(result, kBoxClosedOk);
}

}  // namespace
}  // namespace wrmccommon
