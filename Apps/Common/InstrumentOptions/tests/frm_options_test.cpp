// Smoke test of the Instrument Options dialog: its widgets bound to the model.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "fakes.h"
#include "instrument_options/frm_options.h"
#include "instrument_options/show_instrument_options.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/testing/qt/on_screen.h"
#include "os/testing/qt/shown_whole.h"
#include "program_fixture.h"
#include "sim/in_process.h"

namespace options {
namespace {

using ::testing::NiceMock;
using ::testing::Return;
using os::testing::qt::WhenModalShows;

// Each test gets a fresh model over fakes holding two listed resources and a stored DevName that
// matches neither of them.
class FrmOptionsTest : public ::testing::Test {
 protected:
  // The Qt application starts once for the whole suite, before any test builds a widget.
  static void SetUpTestSuite() { os::testing::qt::StartApplication("frm_options_test"); }

  FrmOptionsTest() {
    finder.resources = {"SIM0::GPIB::INSTR", "SIM0::ASRL::INSTR"};
    store.name = "GPIB0::9::INSTR";
  }

  // A missing child records a failure without ending the test and returns null. A caller that
  // dereferences the result should ASSERT first, as the combo check does.
  template <class W>
  static W* Child(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  testing::FakeFinder finder;
  testing::FakeOpener opener;
  testing::FakeDevNameStore store;
  // The model is declared after the fakes it refers to, so it is built after them and destroyed
  // before them.
  OptionsModel model{finder, opener, store};
};

// No Load call comes first, so the list and text shown must come from building the dialog.
TEST_F(FrmOptionsTest, ShowsTheResourcesWithDevNamePreselected) {
  FrmOptions dialog(model);
  EXPECT_EQ(dialog.windowTitle(), "Instrument Options");
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  auto* combo = Child<QComboBox>(dialog, "cboDevice");
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), "SIM0::ASRL::INSTR");
  // The stored name is shown even though no list item matches it.
  EXPECT_EQ(combo->currentText(), "GPIB0::9::INSTR");
  EXPECT_EQ(Child<QPushButton>(dialog, "cmdIoCheck")->text(), "Check &Instrument ID");
  EXPECT_TRUE(Child<QPushButton>(dialog, "cmdOK")->isDefault());
  EXPECT_EQ(Child<QLabel>(dialog, "Label1")->buddy(), combo);
}

TEST_F(FrmOptionsTest, CheckShowsTheReplyOfTheChosenResource) {
  auto session = std::make_unique<NiceMock<testing::MockSession>>();
  ON_CALL(*session, HardwareInterfaceType()).WillByDefault(Return(kInterfaceGpib));
  // ReadString is stubbed only for a 72-character limit, the model's reply cut. Any other limit
  // would get NiceMock's default empty string.
  ON_CALL(*session, ReadString(72)).WillByDefault(Return("RMC7350 V2.00"));
  opener.sessions["SIM0::GPIB::INSTR"] = std::move(session);

  FrmOptions dialog(model);
  auto* combo = Child<QComboBox>(dialog, "cboDevice");
  combo->setCurrentIndex(0);
  QTest::mouseClick(Child<QPushButton>(dialog, "cmdIoCheck"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(dialog, "txtIdnResponse")->text(), "RMC7350 V2.00");

  // A typed name that cannot be opened shows the failure; the dialog stays.
  combo->setEditText("GPIB3::1::INSTR");
  QTest::mouseClick(Child<QPushButton>(dialog, "cmdIoCheck"), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(dialog, "txtIdnResponse")->text(), "Insufficient location information.");
  // The opener received both names exactly as chosen or typed. The second threw because the fake
  // holds no session under it.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"SIM0::GPIB::INSTR", "GPIB3::1::INSTR"}));
  // Checking does not write DevName; only OK does.
  EXPECT_EQ(store.writes, 0);
}

// A field shows its text whole when the text fits between the field's frame
// and QLineEdit's 2-pixel margins on either side.
bool ShowsWhole(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
  // With a 1-pixel frame, text 200 pixels wide needs a field at least 200 + 2 + 4 = 206 pixels
  // wide.
  return edit->fontMetrics().horizontalAdvance(text) + 2 * frame + 4 <= edit->width();
}

TEST_F(FrmOptionsTest, LongResourceNameAndFullReplyAreReadableWhole) {
  FrmOptions dialog(model);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QString resource = "ASRL/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI::INSTR";
  const QString reply = "VANDREL ELECTRONICS CORP.,RMC7350,0012345,1.05,CONTROLLER BOARD REV C 2024";
  // These assertions pin the lengths, so the width checks below keep their meaning if the strings
  // are edited: 60 of the 62 characters of the name, and 72 characters of the reply.
  ASSERT_EQ(resource.size(), 62);
  ASSERT_EQ(reply.left(72).size(), 72);
  auto* combo = Child<QComboBox>(dialog, "cboDevice");
  EXPECT_TRUE(ShowsWhole(combo->lineEdit(), resource.left(60)));
  EXPECT_TRUE(ShowsWhole(Child<QLineEdit>(dialog, "txtIdnResponse"), reply.left(72)));
  EXPECT_GT(dialog.width(), 285);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed size
}

// The dialog opens whole in the middle of the screen, OK and Cancel in
// sight, at any scale (the second run of this test has QT_SCALE_FACTOR=2 on
// a 1280 x 800 screen, where the fields cannot have room for all their
// characters and scroll instead).
TEST_F(FrmOptionsTest, OpensWholeAndCentredOnScreen) {
  FrmOptions dialog(model);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  os::testing::qt::ExpectOnScreen(dialog);
  os::testing::qt::ExpectCentredOnScreen(dialog);
  os::testing::qt::ExpectControlsShownWhole(dialog);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed size
}

// Both blocks use the same model and store, so the second dialog starts from what the first one
// stored.
TEST_F(FrmOptionsTest, OkStoresTheTypedTextAndEscCancels) {
  {
    FrmOptions dialog(model);
    // exec blocks in its own event loop, so the edit and click are queued on a zero-delay timer
    // and run once that loop starts.
    QTimer::singleShot(0, &dialog, [&dialog] {
      dialog.findChild<QComboBox*>("cboDevice")->setEditText("ASRL/dev/ttyUSB0::INSTR");
      QTest::mouseClick(dialog.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    dialog.exec();
    // "1" is the tag OK sets and "2" the tag Cancel sets.
    EXPECT_EQ(dialog.Tag(), "1");
    EXPECT_EQ(store.name, "ASRL/dev/ttyUSB0::INSTR");
  }
  {
    FrmOptions dialog(model);
    QTimer::singleShot(0, &dialog, [&dialog] {
      dialog.findChild<QComboBox*>("cboDevice")->setEditText("GPIB0::2::INSTR");
      QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    dialog.exec();
    EXPECT_EQ(dialog.Tag(), "2");
    // Escape rejects the dialog, so the edited text is not stored and DevName keeps the first
    // block's value.
    EXPECT_EQ(store.name, "ASRL/dev/ttyUSB0::INSTR");
  }
}

TEST_F(FrmOptionsTest, CalibrationOkWithTheSuffixSelectsManualMode) {
  bool autoMode = true;
  // The suffix comes from a lambda here, so no registry setting is read.
  model.UseCalibrationOk(autoMode, [] { return std::string(";QUILLFEN"); });
  FrmOptions dialog(model);
  dialog.findChild<QComboBox*>("cboDevice")->setEditText("SIM0::GPIB::INSTR;QUILLFEN");
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  EXPECT_EQ(dialog.Tag(), "1");
  EXPECT_FALSE(autoMode);
  // The suffixed name leaves DevName as the fixture set it.
  EXPECT_EQ(store.name, "GPIB0::9::INSTR");
}

// As a program opens it: over the VISA library, VISA COM and its DeviceOptions object.
class ShownByAProgram : public FrmOptionsTest {
 protected:
  // A fatal failure in Start stops SetUp, and the test body is then skipped.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(program_.Start()); }
  void TearDown() override { program_.Stop(); }

  testing::ProgramSurroundings program_;
};

// WhenModalShows sets actions for the next modal dialog. ShowInstrumentOptions blocks in exec
// until the OK click among those actions closes it.
TEST_F(ShownByAProgram, ChecksTheSimulatedControllerAndStoresTheChoice) {
  QString reply;
  WhenModalShows([&reply](QWidget* dialog) {
    auto* combo = dialog->findChild<QComboBox*>("cboDevice");
    combo->setCurrentIndex(combo->findText(sim::InProcess::kSerialResource));
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdIoCheck"), Qt::LeftButton);
    reply = dialog->findChild<QLineEdit*>("txtIdnResponse")->text();
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowInstrumentOptions(nullptr, program_.deviceOptions), "1");
  // The identity is asked of the simulated controller directly. The shown reply only has to start
  // with it, since more, such as line endings, may follow.
  const std::string identity = *sim::InProcess::Controller().Execute("IDN?");
  EXPECT_TRUE(reply.startsWith(QString::fromStdString(identity))) << reply.toStdString();
  std::string devName;
  program_.deviceOptions->get_DevName(&devName);
  // DevName is read back from the program's own object, not from the dialog.
  EXPECT_EQ(devName, sim::InProcess::kSerialResource);
}

// Here the program's stored DevName is GPIB0::1::INSTR, and the suffixed text must leave it
// unchanged.
TEST_F(ShownByAProgram, CalibrationVariantKeepsDevNameForTheHiddenSuffix) {
  bool autoMode = true;
  WhenModalShows([](QWidget* dialog) {
    dialog->findChild<QComboBox*>("cboDevice")->setEditText("SIM0::GPIB::INSTR;QUILLFEN");
    // Space on the OK button presses it as the keyboard would.
    QTest::keyClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::Key_Space);
  });
  EXPECT_EQ(ShowInstrumentOptionsForCalibration(nullptr, program_.deviceOptions, autoMode), "1");
  EXPECT_FALSE(autoMode);
  std::string devName;
  program_.deviceOptions->get_DevName(&devName);
  EXPECT_EQ(devName, "GPIB0::1::INSTR");
}

}  // namespace
}  // namespace options
