// The window while the controller falls silent with a node picked (the
// control connected and polling its status every second): the window keeps
// answering the person. Served on a pseudo-terminal and a TCP port, as
// rmc7300-sim serves it. Part of the window test program, whose environment
// gives COM and the state root.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app_services/testing/silent_line.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main.h"
#include "os/qt/timer_pump.h"
#include "os/testing/qt/find_child.h"
#include "os/testing/qt/modal_dialog.h"

namespace recover {
namespace {

using namespace std::chrono_literals;
using apps::testing::ServedLine;

class SilentLineTest : public ::testing::TestWithParam<ServedLine> {
 protected:
  void SetUp() override {
    os::testing::qt::StartApplication("recover_window_test");
    devName.name = served.Resource(GetParam());
    FrmMainPorts ports;
    ports.createCatalogue = CreateZelBaseCatalogue;
    ports.createControl = CreateRmc7300Control;
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.showOptionsDialog = [this](QWidget*) {
      ++optionsShown;
      return true;
    };
    window = std::make_unique<FrmMain>(std::move(ports));
    window->Load();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override { window.reset(); }

  template <class T>
  T* Child(const char* name) const {
    return os::testing::qt::FindChild<T>(window.get(), name);
  }
  sim::Controller& Sim() { return served.Model(); }

  apps::testing::ServedController served;
  testing::FakeBoxes boxes;
  testing::FakeDevName devName;
  int optionsShown = 0;
  std::unique_ptr<FrmMain> window;
};

// The window's timers carry the control's polling, as in the program.
TEST_P(SilentLineTest, TheWindowAnswersWhileThePollsFindNoController) {
  os::qt::ThreadTimerPump timers;
  auto* combo = Child<QComboBox>("cboNodeAddress");
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  ASSERT_EQ(Child<QLabel>("lblOptionTypeName")->text(), "Analog Type 1");
  ASSERT_TRUE(boxes.errors.empty());

  Sim().InjectFault(sim::Fault::Silence());
  // The first poll that finds no answer waits its full time-out; the next
  // tick starts with a catch-up.
  ASSERT_TRUE(apps::testing::RunEventsUntilACatchUp(Sim(), 60s)) << "the polling stopped";

  // Instrument > Options needs no I/O here.
  const auto options = apps::testing::TimeToAnswerInputDuringAPoll(
      Sim(), window.get(), [this] { window->findChild<QAction*>("mnuInstrumentOptions")->trigger(); }, 60s);
  ASSERT_TRUE(options.has_value()) << "Options never answered";
  EXPECT_EQ(optionsShown, 1);
  EXPECT_LE(*options, 1500ms) << "a click that needs no I/O";

  const auto close = apps::testing::TimeToAnswerInputDuringAPoll(
      Sim(), window.get(), [this] { Child<QPushButton>("btnClose")->click(); }, 60s);
  ASSERT_TRUE(close.has_value()) << "Close never answered";
  EXPECT_FALSE(window->isVisible());
  EXPECT_LE(*close, 3000ms) << "Close";
  std::printf("%s, controller silent: Options answered after %lld ms, Close after %lld ms\n",
              apps::testing::LineName(GetParam()), static_cast<long long>(options->count()),
              static_cast<long long>(close->count()));
  EXPECT_TRUE(boxes.errors.empty()) << "polls fail without a word";
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentLineTest, ::testing::Values(ServedLine::Pty, ServedLine::Tcp),
                         [](const auto& param_info) { return std::string(apps::testing::LineName(param_info.param)); });

}  // namespace
}  // namespace recover
