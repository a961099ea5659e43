// The calibration program's windows under the offscreen platform, over the
// fake control: the main window's widgets follow the model, the measurement
// and manual DAC dialogs accept and refuse values, and the OVP dialog runs
// its search with the Whirl control turning, and ends it when closed.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "com/activation.h"
#include "app_services/testing/qt_com_environment.h"
#include "app_services/testing/refused_root.h"
#include "com_services.h"
#include "dialogs.h"
#include "fakes.h"
#include "frm_main.h"
#include "os/qt/timer_pump.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/testing/qt/window_frame.h"
#include "os/testing/qt/on_screen.h"
#include "os/testing/qt/shown_whole.h"
#include "os/testing/scoped_state_root.h"
#include "whirl/whirl_tlb.h"

namespace calib {
namespace {

using os::testing::qt::WhenModalShows;

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new apps::testing::QtComEnvironment("wRmcCal"));

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : root_(true), control_(log_) {
    board_ = &control_.Add(5);
    FrmMainPorts ports;
    ports.createCatalogue = [this]() -> std::unique_ptr<Catalogue> {
      return std::make_unique<testing::FakeCatalogue>(catalogue_);
    };
    ports.control = &control_;
    ports.boxes = &boxes_;
    ports.devName = &devName_;
    ports.createWhirl = [this] {
      whirl_ = CreateWhirlControl();
      return whirl_;
    };
    ports.showOptionsDialog = [this](QWidget*) { return optionsAnswer_; };
    ports.readIntlSettings = [] { return std::string("."); };
    ports.backupFolder = (root_.Path() / "backups").string();
    window_ = std::make_unique<FrmMain>(std::move(ports));
    // Message boxes close themselves.
    window_->onDialogShown = [](QDialog* dialog) {
      if (qobject_cast<QMessageBox*>(dialog) != nullptr) QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    };
  }

  template <class W>
  W* Find(const char* name) {
    W* widget = window_->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Ready() {
    ASSERT_TRUE(window_->Load());
    window_->show();
    window_->Model().SelectNode(" 5");
    window_->Model().SelectChannel("1");
    window_->Refresh();
  }
  // Clicks `button` and answers the measurement dialog with `value`.
  void Measure(const char* button, const char* value) {
    WhenModalShows([value](QWidget* modal) {
      auto* dialog = dynamic_cast<FrmCalib*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->Text()->setText(value);
      dialog->Ok();
    });
    Find<QPushButton>(button)->click();
  }

  os::testing::ScopedStateRoot root_;
  testing::Log log_;
  testing::FakeControl control_;
  testing::FakeCatalogue catalogue_;
  testing::RecordingBoxes boxes_;
  testing::FixedDevName devName_;
  testing::FakeModule* board_ = nullptr;
  com::ComPtr<IDispatch> whirl_;
  std::optional<bool> optionsAnswer_;  // what Instrument > Options chooses (true: auto mode)
  std::unique_ptr<FrmMain> window_;
};

TEST_F(WindowTest, MainWindowFollowsTheSelection) {
  ASSERT_TRUE(window_->Load());
  window_->show();
  EXPECT_EQ(window_->windowTitle(), "RMC7300 Calibration");
  EXPECT_EQ(Find<QComboBox>("cboNodeAddress")->count(), 16);
  EXPECT_EQ(Find<QComboBox>("cboNodeAddress")->itemText(0), " 1");
  EXPECT_FALSE(Find<QComboBox>("cboChannel")->isEnabled());
  EXPECT_EQ(Find<QLabel>("sbMainPanel2")->text(), "GPIB0::1::INSTR");

  auto* node = Find<QComboBox>("cboNodeAddress");
  node->setCurrentIndex(4);
  emit node->activated(4);
  EXPECT_EQ(Find<QLabel>("lblOptionTypeName")->text(), "Analog Type 1");
  auto* channel = Find<QComboBox>("cboChannel");
  ASSERT_EQ(channel->count(), 2);
  channel->setCurrentIndex(0);
  emit channel->activated(0);
  EXPECT_EQ(Find<QLabel>("lblPowerSupplyName")->text(), "JOX18-3");
  auto* tabs = Find<QTabWidget>("tabMain");
  EXPECT_TRUE(tabs->isEnabled());
  EXPECT_TRUE(tabs->isTabEnabled(kOvpTab));
  EXPECT_TRUE(Find<QPushButton>("btnVoltageOffset")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("btnVoltageGain")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>("txtManualMaxVoltage")->isVisible());
}

// The window opens in the middle of its screen at the size its layout gives
// it, and its title bar stays on the screen at any scale (the second run of
// this test has QT_SCALE_FACTOR=2).
TEST_F(WindowTest, MainWindowOpensCentredOnScreen) {
  ASSERT_TRUE(window_->Load());
  window_->show();
  os::testing::qt::ExpectCentredOnScreen(*window_);
}

// Manual mode, chosen in Instrument > Options once the window is open, adds
// the typed maximum to the Voltage and Current tabs: the window makes room
// for it on every tab, at any scale, and stays on the screen.
TEST_F(WindowTest, ManualModeTabsShowTheirControlsWholeOnScreen) {
  ASSERT_TRUE(window_->Load());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  optionsAnswer_ = false;
  window_->findChild<QAction*>("mnuInstrumentOptions")->trigger();
  ASSERT_FALSE(window_->Model().Global().autoMode);
  window_->Model().SelectNode(" 5");
  window_->Model().SelectChannel("1");
  window_->Refresh();
  auto* tabs = Find<QTabWidget>("tabMain");
  for (int tab : {kVoltageTab, kCurrentTab, kOvpTab}) {
    SCOPED_TRACE(tabs->tabText(tab).toStdString());
    ASSERT_TRUE(tabs->isTabEnabled(tab));
    tabs->setCurrentIndex(tab);
    QApplication::processEvents();  // the layouts settle
    if (tab != kOvpTab) {
      EXPECT_TRUE(Find<QLineEdit>(tab == kVoltageTab ? "txtManualMaxVoltage" : "txtManualMaxCurrent")->isVisible());
    }
    os::testing::qt::ExpectControlsShownWhole(*window_);
    os::testing::qt::ExpectOnScreen(*window_);
  }
}

TEST_F(WindowTest, MeasurementDialogAcceptsAndRefuses) {
  Ready();
  WhenModalShows([this](QWidget* modal) {
    auto* dialog = dynamic_cast<FrmCalib*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Voltage Offset");
    EXPECT_EQ(dialog->findChild<QLabel*>("lblMesureData")->text(), "Measure Value[V]:");
    QTest::keyClicks(dialog->Text(), "9a9,");  // "a" and "," are refused
    EXPECT_EQ(dialog->Text()->text(), "99");
    dialog->Ok();
    EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{3102});
    EXPECT_TRUE(dialog->Text()->text().isEmpty());
    dialog->Text()->setText("0.012");
    dialog->Ok();
  });
  Find<QPushButton>("btnVoltageOffset")->click();
  EXPECT_EQ(Find<QLabel>("lblVoltageOffset")->text(), "0.012");
  EXPECT_TRUE(Find<QPushButton>("btnVoltageGain")->isEnabled());
}

// The dialogs show their whole caption and no minimise or maximise button.
TEST_F(WindowTest, DialogFrames) {
  for (const char* caption : {"Manual Voltage Offset", "Manual Voltage Full scale", "Manual Current Offset",
                              "Manual Current Full scale"}) {
    FrmManualDacSet dac(caption, ".", nullptr);
    os::testing::qt::ExpectNoMinMaxButtons(dac);
    os::testing::qt::ExpectTitleFits(dac);
  }
  for (const char* caption : {"Voltage Offset", "Voltage Full scale", "Current Offset", "Current Full scale"}) {
    FrmCalib measure(caption, "Measure Value[V]:", -1.8, 21.6, ".", boxes_, nullptr);
    os::testing::qt::ExpectNoMinMaxButtons(measure);
    os::testing::qt::ExpectTitleFits(measure);
  }
  // A message box with a short text ("Please set Max Voltage data"), at its size when shown.
  Ready();
  window_->Model().Global().autoMode = false;
  window_->Model().SelectChannel("1");
  window_->Refresh();
  int shown = 0;
  window_->onDialogShown = [&shown](QDialog* dialog) {
    ++shown;
    QTimer::singleShot(0, dialog, [dialog] {
      os::testing::qt::ExpectTitleFits(*dialog);
      dialog->accept();
    });
  };
  Find<QPushButton>("btnVoltageOffset")->click();
  EXPECT_EQ(shown, 1);
}

TEST_F(WindowTest, ManualDacDialog) {
  FrmManualDacSet dialog("Manual Voltage Offset", ".", nullptr);
  EXPECT_EQ(dialog.findChild<QLabel*>("lblManualDacData")->text(), "&Dac Value:");
  QTest::keyClicks(dialog.Text(), "12.5x");
  EXPECT_EQ(dialog.Text()->text(), "125");
  dialog.Ok();
  EXPECT_EQ(dialog.Accepted(), 125.0);
}

// Pasted text goes through the same filter as typed keys: what a key
// filter would refuse never reaches the field.
TEST_F(WindowTest, PasteIntoAKeyFilteredFieldTakesOnlyWhatItsKeysWould) {
  Ready();
  FrmCalib measure("Voltage Offset", "Measure Value[V]:", -1.8, 21.6, ".", boxes_, nullptr);
  FrmManualDacSet dac("Manual Voltage Offset", ".", nullptr);
  struct Case {
    QLineEdit* field;
    const char* pasted;
    const char* kept;
  };
  for (const Case& c : {Case{measure.Text(), "abc", ""}, Case{measure.Text(), "-1.5", "-1.5"},
                        Case{measure.Text(), "1,5", ""}, Case{dac.Text(), "abc0", ""},
                        Case{dac.Text(), "120", "120"}, Case{dac.Text(), "-1", ""},
                        Case{Find<QLineEdit>("txtManualMaxVoltage"), "abc", ""},
                        Case{Find<QLineEdit>("txtManualMaxCurrent"), "2.5", "2.5"}}) {
    SCOPED_TRACE(c.pasted);
    c.field->clear();
    QApplication::clipboard()->setText(c.pasted);
    c.field->paste();
    EXPECT_EQ(c.field->text(), c.kept);
  }

  // Text put there by other means is refused at OK with the invalid-data messages.
  measure.Text()->setText("abc");
  measure.Ok();
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{3101});
  EXPECT_FALSE(measure.Accepted());
  WhenModalShows([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Error No 3112. The Dac Value is invalid.");
    box->accept();
  });
  dac.Text()->setText("abc0");
  dac.Ok();
  EXPECT_FALSE(dac.Accepted());
}

// However a typed maximum changes, by a key or a paste, its quantity's full
// scale waits for the next offset point; a paste the filter refuses changes
// nothing.
TEST_F(WindowTest, AChangedMaximumDisablesItsFullScale) {
  Ready();
  struct Case {
    const char* offset;
    const char* field;
    const char* gain;
    const char* pasted;
    bool gainEnabled;
  };
  for (const Case& c : {Case{"btnVoltageOffset", "txtManualMaxVoltage", "btnVoltageGain", "abc", true},
                        Case{"btnVoltageOffset", "txtManualMaxVoltage", "btnVoltageGain", "12.5", false},
                        Case{"btnCurrentOffset", "txtManualMaxCurrent", "btnCurrentGain", "2", false}}) {
    SCOPED_TRACE(c.pasted);
    Find<QLineEdit>(c.field)->clear();
    Measure(c.offset, "0");
    ASSERT_TRUE(Find<QPushButton>(c.gain)->isEnabled());
    QApplication::clipboard()->setText(c.pasted);
    Find<QLineEdit>(c.field)->paste();
    EXPECT_EQ(Find<QPushButton>(c.gain)->isEnabled(), c.gainEnabled);
  }
  Find<QLineEdit>("txtManualMaxCurrent")->clear();
  Measure("btnCurrentOffset", "0");
  QTest::keyClick(Find<QLineEdit>("txtManualMaxCurrent"), Qt::Key_3);
  EXPECT_FALSE(Find<QPushButton>("btnCurrentGain")->isEnabled()) << "a typed key";
}

TEST_F(WindowTest, OvpDialogRunsTheSearchWithTheIndicator) {
  Ready();
  Measure("btnVoltageOffset", "0");
  Measure("btnVoltageGain", "18");
  ASSERT_TRUE(window_->Model().VoltageCalibrated());
  EXPECT_TRUE(Find<QPushButton>("btnOVPOffset")->isEnabled());
  board_->words[12] = 30000;
  testing::FakeSupply& supply = board_->SupplyAt(1);
  int rounds = 0;
  supply.fau = [&] {
    ++rounds;
    return static_cast<int16_t>(board_->dac[2] < 350 ? 4 : 0);
  };
  QDialog* shown = nullptr;
  auto closeBoxes = window_->onDialogShown;
  window_->onDialogShown = [&](QDialog* dialog) {
    if (dynamic_cast<FrmOvp*>(dialog) != nullptr) shown = dialog;
    closeBoxes(dialog);
  };
  Find<QPushButton>("btnOVPOffset")->click();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(window_->Model().ovpOffsetData, 340);
  EXPECT_FALSE(log_.With("EepData 19").empty());
  ASSERT_TRUE(whirl_);
  EXPECT_TRUE(Find<QPushButton>("btnOVPGain")->isEnabled());
}

// Closing the dialog from its frame ends the ramp like Cancel: nothing stored.
TEST_F(WindowTest, ClosingTheOvpDialogEndsTheRamp) {
  Ready();
  Measure("btnVoltageOffset", "0");
  Measure("btnVoltageGain", "18");
  catalogue_.tracks[3].gainOvp = 30000;
  board_->words[12] = 30000;
  log_.entries.clear();
  // A board that answers in a millisecond: the whole ramp would take seconds.
  board_->SupplyAt(1).fau = [] {
    QTest::qSleep(1);
    return int16_t{0};
  };
  os::qt::ThreadTimerPump timers;
  WhenModalShows([](QWidget* modal) {
    // Let the ramp and the indicator run a little, then close from the frame.
    QTimer::singleShot(150, modal, [modal] { modal->close(); });
  });
  Find<QPushButton>("btnOVPGain")->setEnabled(true);
  window_->Model().MutableState().ovpGainEnabled = true;
  window_->Model().OvpGainClick();
  EXPECT_TRUE(log_.With("EepData").empty());
  EXPECT_LT(log_.With("Dac").size(), 6000u) << "the ramp (30000 down to 0) was cut short";
  EXPECT_FALSE(board_->SupplyAt(1).output);
  EXPECT_EQ(log_.entries.back(), "Dac 0 0 32767 0 0 32767");
  ASSERT_TRUE(whirl_);
  com::ComPtr<whirl::IWhirlView> view;
  ASSERT_EQ(whirl_.As(view), S_OK);
}

// A refused state root refuses the registry too: the error box that main
// shows when the control cannot be created comes from wRmcCommon's library
// without the registry, and says why.
TEST(RefusedStateRoot, TheErrorBoxSaysWhyTheControlCannotBeCreated) {
  apps::testing::ForEachRefusedRoot([](const os::testing::RootRefusal& refusal, const std::filesystem::path& root) {
    apps::testing::ErrorBoxReader reader;
    CommonMsgBoxes boxes;
    try {
      CreateRmc7300Control();
      ADD_FAILURE() << refusal.label << ": the control was created";
    } catch (const AppError& e) {
      boxes.ShowErrorBox(e.Number(), e.Description());
    }
    ASSERT_EQ(reader.boxes.size(), 1u) << refusal.label;
    apps::testing::ExpectRefusalBox(reader.boxes[0], "Rmc7300.Rmc7300", refusal, root);
  });
}

TEST(RefusedStateRoot, TheProgramIsHeldByItsBoxNotEndedSilently) { apps::testing::ExpectProgramHeldByItsBox("wRmcCal"); }

}  // namespace
}  // namespace calib
