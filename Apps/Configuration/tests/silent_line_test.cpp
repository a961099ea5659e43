// The wizard while the controller falls silent (the control connected and
// polling its status every second), on page 1 and during Finish: the window
// keeps answering the person. Served on a pseudo-terminal and a TCP port, as rmc7300-sim
// serves it. Part of the window test program, whose environment gives the
// application, COM and the state root.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app_services/session_timeout.h"
#include "app_services/testing/silent_line.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main.h"
#include "line_check.h"
#include "node_search.h"
#include "os/qt/timer_pump.h"
#include "os/testing/qt/find_child.h"

namespace wizard {
namespace {

using namespace std::chrono_literals;
using apps::testing::ServedLine;

class SilentLineTest : public ::testing::TestWithParam<ServedLine> {
 protected:
  void SetUp() override {
    devName.name = served.Resource(GetParam());
    FrmMainPorts ports;
    ports.createDatabase = CreateZelBaseDatabase;
    ports.createControl = [this] {
      std::unique_ptr<Control> made = CreateRmc7300Control();
      control = made.get();
      return made;
    };
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.timeout = &timeout;
    window = std::make_unique<FrmMain>(std::move(ports));
    ASSERT_TRUE(window->Load());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override { window.reset(); }

  template <class T>
  T* Child(const char* name) const {
    return os::testing::qt::FindChild<T>(window.get(), name);
  }
  sim::Controller& Sim() { return served.Model(); }
  // How long the window takes to answer `click` (input that needs no I/O),
  // then its close box, each posted as a status poll goes out.
  struct Answers {
    std::chrono::milliseconds click{};
    std::chrono::milliseconds close{};
  };
  std::optional<Answers> TimeToAnswerAClickAndTheCloseBox(const std::function<void()>& click) {
    const auto clicked = apps::testing::TimeToAnswerInputDuringAPoll(Sim(), window.get(), click, 60s);
    if (!clicked) return std::nullopt;
    const auto closed = apps::testing::TimeToAnswerInputDuringAPoll(Sim(), window.get(), [this] { window->close(); }, 60s);
    if (!closed) return std::nullopt;
    return Answers{*clicked, *closed};
  }

  apps::testing::ServedController served;
  testing::FakeBoxes boxes;
  testing::FakeDevName devName;
  apps::VisaSessionTimeout timeout;
  Control* control = nullptr;  // the window's
  std::unique_ptr<FrmMain> window;
};

// The window's timers carry the control's polling, as in the program.
TEST_P(SilentLineTest, TheWindowAnswersWhileThePollsFindNoController) {
  os::qt::ThreadTimerPump timers;
  QTest::mouseClick(Child<QPushButton>("cmdDevWizardNext"), Qt::LeftButton);
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  ASSERT_EQ(Child<QStackedWidget>("stPropPage")->currentIndex(), 1);
  // The time-out Node Search leaves the session with.
  timeout.Set(control->HVisa(), NodeSearch::kUsualTimeoutMs);

  Sim().InjectFault(sim::Fault::Silence());
  // The first poll that finds no answer waits its full time-out; the next
  // tick starts with a catch-up.
  ASSERT_TRUE(apps::testing::RunEventsUntilACatchUp(Sim(), 60s)) << "the polling stopped";

  // Picking a node's row needs no I/O.
  auto* grid = Child<QTableWidget>("grdModulesArray");
  const auto answers = TimeToAnswerAClickAndTheCloseBox([grid] { grid->setCurrentCell(5, 0); });
  ASSERT_TRUE(answers.has_value()) << "the row click or the close box never answered";
  EXPECT_EQ(Child<QLabel>("lblModuleNumber")->text(), "6");
  EXPECT_LE(answers->click, 1500ms) << "a click that needs no I/O";
  EXPECT_FALSE(window->isVisible());
  EXPECT_LE(answers->close, 3000ms) << "the close box";
  std::printf("%s, controller silent: row click answered after %lld ms, close box after %lld ms\n",
              apps::testing::LineName(GetParam()), static_cast<long long>(answers->click.count()),
              static_cast<long long>(answers->close.count()));
  EXPECT_TRUE(boxes.errors.empty()) << "polls fail without a word";
}

// Finish on a controller that falls silent while the boards are written (at
// the tenth EEPROM write, node 1's channel 1 being cleared), with the
// control's polling on: the read that times out and the one question to the
// line after it, then one error box; page 2 stays. Once the box is shown, a
// click that needs no I/O and the close box are answered within 3 s.
TEST_P(SilentLineTest, FinishOnAControllerThatFallsSilentShowsOneBoxAndTheWindowAnswers) {
  using Clock = std::chrono::steady_clock;
  os::qt::ThreadTimerPump timers;
  QTest::mouseClick(Child<QPushButton>("cmdDevWizardNext"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>("cmdAllNodeCheck"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>("cmdModWizardNext"), Qt::LeftButton);
  ASSERT_EQ(Child<QStackedWidget>("stPropPage")->currentIndex(), 2);
  auto* models = Child<QTableWidget>("grdModelArray");
  models->setCurrentCell(0, 0);  // node 1, channel 1
  QTest::mouseClick(Child<QPushButton>("cmdDeleteModel"), Qt::LeftButton);
  ASSERT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;

  Sim().InjectFault(sim::Fault::Silence("[EEPW 12,"));
  const auto start = Clock::now();
  QTest::mouseClick(Child<QPushButton>("cmdConfFinish"), Qt::LeftButton);
  const auto toBox = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_LT(toBox.count(), kUsualTimeoutMs + kShortTimeoutMs + 2000) << "the failed read and the question to the line";
  EXPECT_EQ(Child<QStackedWidget>("stPropPage")->currentIndex(), 2);
  ASSERT_TRUE(window->isVisible());

  const auto answers = TimeToAnswerAClickAndTheCloseBox([models] { models->setCurrentCell(2, 0); });
  ASSERT_TRUE(answers.has_value()) << "the row click or the close box never answered";
  EXPECT_LE(answers->click, 3000ms) << "a click that needs no I/O";
  EXPECT_FALSE(window->isVisible());
  EXPECT_LE(answers->close, 3000ms) << "the close box";
  std::printf("%s, Finish on a line gone silent: box after %lld ms, row click answered after %lld ms, "
              "close box after %lld ms\n",
              apps::testing::LineName(GetParam()), static_cast<long long>(toBox.count()),
              static_cast<long long>(answers->click.count()), static_cast<long long>(answers->close.count()));
  EXPECT_EQ(boxes.errors.size(), 1u) << "exactly one box";
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentLineTest, ::testing::Values(ServedLine::Pty, ServedLine::Tcp),
                         [](const auto& param_info) { return std::string(apps::testing::LineName(param_info.param)); });

}  // namespace
}  // namespace wizard
