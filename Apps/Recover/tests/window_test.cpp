// Smoke tests of the main window under the offscreen platform against the
// simulated controller: it opens with nothing selected, a node selection shows
// the board, Recover restores it and says so, and Options clears the node.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app_services/testing/com_environment.h"
#include "app_services/testing/refused_root.h"
#include "com/activation.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main.h"
#include "os/testing/qt/find_child.h"
#include "os/testing/qt/on_screen.h"
#include "os/testing/qt/window_frame.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/testing/text_file.h"
#include "sim/in_process.h"

namespace recover {
namespace {

namespace fs = std::filesystem;
using testing::FakeBoxes;
using testing::FakeDevName;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new apps::testing::ComEnvironment);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::qt::StartApplication("recover_window_test");
    sim::InProcess::Enable();
    folder = calbackup::BackupFolder();
    fs::remove_all(folder);
    devName.name = sim::InProcess::kGpibResource;
    FrmMainPorts ports;
    ports.createCatalogue = CreateZelBaseCatalogue;
    ports.createControl = CreateRmc7300Control;
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.showOptionsDialog = [this](QWidget*) {
      devName.name = sim::InProcess::kUsbResource;
      return true;
    };
    ports.backupFolder = folder;
    ports.programFolder = "/opt/rmc";
    window = std::make_unique<FrmMain>(std::move(ports));
    window->Load();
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
  // The user picks node item `index` from the list.
  void PickNode(int index) {
    auto* combo = Child<QComboBox>("cboNodeAddress");
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }

  // Keeps a picture of the window when RECOVER_SCREENSHOT names a file.
  void Screenshot() {
    if (const char* path = std::getenv("RECOVER_SCREENSHOT")) window->grab().save(path);
  }

  fs::path folder;
  FakeBoxes boxes;
  FakeDevName devName;
  std::vector<std::string> messages;
  std::unique_ptr<FrmMain> window;
};

// The window opens in the middle of its screen at any scale (the second run
// of this test has QT_SCALE_FACTOR=2 on a 1280 x 800 screen).
TEST_F(WindowTest, MainWindowOpensCentredOnScreen) { os::testing::qt::ExpectCentredOnScreen(*window); }

TEST_F(WindowTest, OpensWithNothingSelected) {
  EXPECT_EQ(window->windowTitle(), "RMC7300 EEPROM Recovery");
  EXPECT_TRUE(boxes.errors.empty());
  auto* combo = Child<QComboBox>("cboNodeAddress");
  ASSERT_EQ(combo->count(), 16);
  EXPECT_EQ(combo->itemText(0), " 1");
  EXPECT_EQ(combo->itemText(15), "16");
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_FALSE(Child<QPushButton>("btnOK")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("btnOK")->isDefault());
  EXPECT_EQ(Child<QPushButton>("btnOK")->text(), "&Recover");
  EXPECT_EQ(Child<QLabel>("sbMainPanel1")->text(), "SIM0::GPIB::INSTR");
  EXPECT_NE(window->findChild<QAction*>("mnuInstrumentOptions"), nullptr);
  os::testing::qt::ExpectNoMinMaxButtons(*window);
}

TEST_F(WindowTest, NodeSelectionAndRecoverOnTheSimulatedBoard) {
  calbackup::Words words = testing::SampleWords();
  os::testing::WriteText(folder / "SIM0__GPIB__INSTR_n01.cal", testing::BackupText(words));
  PickNode(0);
  EXPECT_EQ(Child<QLabel>("lblOptionTypeName")->text(), "Analog Type 1");
  Screenshot();
  ASSERT_TRUE(Child<QPushButton>("btnOK")->isEnabled());
  os::testing::qt::WhenModalShows([this](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
      os::testing::qt::ExpectTitleFits(*box);
    }
    modal->close();
  });
  QTest::mouseClick(Child<QPushButton>("btnOK"), Qt::LeftButton);
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(messages, (std::vector<std::string>{"RMC7300 EEPROM Recover: Finished!!"}));
  EXPECT_EQ(static_cast<int16_t>(sim::InProcess::Controller().Eeprom(1, 12)), words[12]);

  PickNode(3);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 3107);
  EXPECT_TRUE(Child<QLabel>("lblOptionTypeName")->text().isEmpty());
  EXPECT_FALSE(Child<QPushButton>("btnOK")->isEnabled());
}

TEST_F(WindowTest, OptionsOkShowsTheNewDevNameAndClearsTheNode) {
  PickNode(1);
  ASSERT_TRUE(Child<QPushButton>("btnOK")->isEnabled());
  window->findChild<QAction*>("mnuInstrumentOptions")->trigger();
  EXPECT_EQ(Child<QLabel>("sbMainPanel1")->text(), "SIM0::USB::INSTR");
  EXPECT_EQ(Child<QComboBox>("cboNodeAddress")->currentIndex(), -1);
  EXPECT_TRUE(Child<QLabel>("lblOptionTypeName")->text().isEmpty());
  EXPECT_FALSE(Child<QPushButton>("btnOK")->isEnabled());
}

TEST_F(WindowTest, CloseEndsTheWindow) {
  QTest::mouseClick(Child<QPushButton>("btnClose"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
}

// A refused state root refuses the registry too: the error boxes come from
// wRmcCommon's library without it and say why neither the control nor the
// catalogue could be created; the window then opens, as it always has.
TEST(RefusedStateRoot, TheErrorBoxesSayWhyAndTheWindowOpens) {
  os::testing::qt::StartApplication("recover_window_test");
  apps::testing::ForEachRefusedRoot([](const os::testing::RootRefusal& refusal, const std::filesystem::path& root) {
    apps::testing::ErrorBoxReader reader;
    CommonMsgBoxes boxes;
    DeviceOptionsSource devName;
    FrmMainPorts ports;
    ports.createCatalogue = CreateZelBaseCatalogue;
    ports.createControl = CreateRmc7300Control;
    ports.boxes = &boxes;
    ports.devName = &devName;
    FrmMain window(std::move(ports));
    window.Load();
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window)) << refusal.label;
    ASSERT_EQ(reader.boxes.size(), 2u) << refusal.label;
    apps::testing::ExpectRefusalBox(reader.boxes[0], "Rmc7300.Rmc7300", refusal, root);
    apps::testing::ExpectRefusalBox(reader.boxes[1], "ZelBase.ZelBase", refusal, root);
  });
}

TEST(RefusedStateRoot, TheProgramIsHeldByItsBoxNotOpenedSilently) { apps::testing::ExpectProgramHeldByItsBox("wRmcRecv"); }

}  // namespace
}  // namespace recover
