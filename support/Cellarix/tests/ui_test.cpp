// The control's dialogs inside a Qt program: the control loads its UI module
// when AboutBox or the properties verb is called.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "cellarix/cellarix_tlb.h"
#include "com/activation.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/testing/scoped_state_root.h"
#include "os/ui_hooks.h"

namespace cellarix {
namespace {

using com::ComPtr;
using os::testing::qt::WhenModalShows;

// Each test gets its own state root and a newly created control, and both are released after the
// test.
class UiTest : public ::testing::Test {
 protected:
  // Runs once, before any test, because the control's dialogs are shown on a running Qt
  // application.
  static void SetUpTestSuite() { os::testing::qt::StartApplication("cellarix_ui_test"); }
  void SetUp() override {
    // The state root is created before the control so that the control is made while the root is
    // in place.
    root_ = std::make_unique<os::testing::ScopedStateRoot>(true);
    ASSERT_EQ(com::CreateInstance(kProgIdRegisCtrl, control), S_OK);
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp, so the control is released while its state root
    // still exists.
    control.Reset();
    root_.reset();
  }

  com::ScopedCoInitialize coInit_;  // COM on the test thread, as in a host program
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
  ComPtr<IRegisCtrl> control;
};

// The branch is set to HKCU before the frame opens, so the frame must show index 1 as selected.
// The test then edits Vendor, presses OK and checks that the values reached the control.
TEST_F(UiTest, PropertyFrameShowsTheSettingsAndAppliesTheUsersChanges) {
  ASSERT_EQ(control->put_Branch(REGBRANCH_HKCU), S_OK);
  QString caption, tab, branchText, vendorText;
  QStringList entries;
  // Both flags start at the opposite of the expected result, so a callback that returns early
  // fails both checks.
  bool applyAtOpen = true, applyAfterEdit = false;
  // The callback runs while the modal frame is open, inside ShowPropertyPages. Every path must
  // close the frame or that call never returns.
  WhenModalShows([&](QWidget* frame) {
    auto* tabs = frame->findChild<QTabWidget*>();
    auto* branch = frame->findChild<QComboBox*>("branch");
    auto* vendor = frame->findChild<QLineEdit*>("vendor");
    auto* buttons = frame->findChild<QDialogButtonBox*>();
    if (!(tabs && branch && vendor && buttons)) {
      frame->close();
      return;
    }
    caption = frame->windowTitle();
    tab = tabs->tabText(0);
    for (int i = 0; i < branch->count(); ++i) entries << branch->itemText(i);
    branchText = branch->currentText();
    vendorText = vendor->text();
    applyAtOpen = buttons->button(QDialogButtonBox::Apply)->isEnabled();
    // Selecting all first makes the typed text replace the old value instead of being added to it.
    vendor->selectAll();
    QTest::keyClicks(vendor, "Acme");
    applyAfterEdit = buttons->button(QDialogButtonBox::Apply)->isEnabled();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  EXPECT_EQ(control.As<IControlView>()->ShowPropertyPages(), S_OK);

  EXPECT_EQ(caption, "Cellarix Properties");
  EXPECT_EQ(tab, "General");
  EXPECT_EQ(entries, (QStringList{"0 - REGBRANCH_HKLM", "1 - REGBRANCH_HKCU"}));
  EXPECT_EQ(branchText, "1 - REGBRANCH_HKCU");
  EXPECT_EQ(vendorText, "Vandrel");
  EXPECT_FALSE(applyAtOpen);
  EXPECT_TRUE(applyAfterEdit);
  std::string vendor;
  control->get_Vendor(&vendor);
  EXPECT_EQ(vendor, "Acme");
  int32_t branch = -1;
  control->get_Branch(&branch);
  EXPECT_EQ(branch, REGBRANCH_HKCU);
}

TEST_F(UiTest, AboutBoxShowsItsTitleAndMailsTheContact) {
  std::vector<std::string> opened;
  os::ui::Hooks hooks;
  hooks.shellOpen = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  // The previous hooks are put back once AboutBox returns, so later code gets the earlier
  // shellOpen.
  const os::ui::Hooks previous = os::ui::InstallHooks(hooks);
  QString caption, title, mail;
  bool hand = false;
  WhenModalShows([&](QWidget* box) {
    auto* titleLabel = box->findChild<QLabel*>("title");
    auto* link = box->findChild<QLabel*>("mailLink");
    if (!(titleLabel && link)) {
      box->close();
      return;
    }
    caption = box->windowTitle();
    title = titleLabel->text();
    mail = link->text();
    hand = link->cursor().shape() == Qt::PointingHandCursor;
    QTest::mouseClick(link, Qt::LeftButton);
    // Escape closes the box, which lets AboutBox return.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(control->AboutBox(), S_OK);
  os::ui::InstallHooks(previous);

  EXPECT_EQ(caption, "Cellarix Control");
  EXPECT_EQ(title, "Cellarix Control ver 1.0");
  EXPECT_TRUE(hand);
  // The click must open exactly one URL: "mailto:" followed by the link's text.
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:" + mail.toStdString()}));
}

}  // namespace
}  // namespace cellarix
