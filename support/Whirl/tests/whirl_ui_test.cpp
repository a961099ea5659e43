// The control's Qt dialogs under the offscreen platform: the About dialog and
// the property frame, whose page refuses a TimerRate out of range and keeps
// the frame open until a good one is applied.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

#include "com/activation.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/testing/scoped_state_root.h"
#include "whirl/whirl_tlb.h"

namespace whirl {
namespace {

using os::testing::qt::WhenModalShows;

class WhirlDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::qt::StartApplication("whirl_ui_test");
    ASSERT_EQ(com::CreateInstance<IDispatch>(kProgIdWhirlCtrl, control_), S_OK);
  }
  int32_t Rate() {
    com::Variant value;
    control_->Invoke(dispid::TimerRate, DISPATCH_PROPERTYGET, {}, &value);
    return value.GetI4();
  }

  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize com_;
  com::ComPtr<IDispatch> control_;
};

TEST_F(WhirlDialogs, AboutBox) {
  QString caption, version;
  WhenModalShows([&](QWidget* modal) {
    caption = modal->windowTitle();
    version = modal->findChild<QLabel*>("version")->text();
    modal->findChild<QPushButton*>()->click();
  });
  EXPECT_EQ(control_->Invoke(dispid::AboutBox, DISPATCH_METHOD, {}, nullptr), S_OK);
  EXPECT_EQ(caption, "About Whirl Control");
  EXPECT_EQ(version, "Whirl Control, Version 1.0");
}

TEST_F(WhirlDialogs, PropertyFrameRefusesRatesOutOfRange) {
  com::ComPtr<IWhirlView> view;
  ASSERT_EQ(control_.As(view), S_OK);
  QString warning;
  WhenModalShows([&](QWidget* frame) {
    auto* edit = frame->findChild<QLineEdit*>("timerRate");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "1000");
    auto* ok = frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    edit->setText("70000");
    emit edit->textEdited("70000");
    WhenModalShows([&](QWidget* box) {
      warning = qobject_cast<QMessageBox*>(box)->text();
      qobject_cast<QMessageBox*>(box)->accept();
      // The frame stays; a good value closes it.
      edit->setText("250");
      emit edit->textEdited("250");
      ok->click();
    });
    ok->click();
  });
  EXPECT_EQ(view->ShowPropertyPages(), S_OK);
  EXPECT_EQ(warning, kTimerRateRangeMessage);
  EXPECT_EQ(Rate(), 250);
}

}  // namespace
}  // namespace whirl
