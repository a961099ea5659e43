#pragma once
// For the programs' window tests on a controller that falls silent while the
// control polls its status: the simulated controller served on a
// pseudo-terminal and a TCP port, as rmc7300-sim serves it, and the time a
// window takes to act on input that arrives while a poll holds its thread.
// Needs Qt and rmcsim.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/controller.h"
#include "sim/server.h"

namespace apps::testing {

enum class ServedLine { Pty, Tcp };

inline const char* LineName(ServedLine line) { return line == ServedLine::Pty ? "Pty" : "Tcp"; }
inline std::ostream& operator<<(std::ostream& out, ServedLine line) { return out << LineName(line); }

// The simulated controller with the default board layout, served on a
// pseudo-terminal and on a TCP port of 127.0.0.1.
class ServedController {
 public:
  ServedController() : model_(std::make_shared<sim::Controller>()), server_(model_, Options()) {}

  sim::Controller& Model() { return *model_; }
  std::string Resource(ServedLine line) const {
    return line == ServedLine::Pty ? server_.SerialResource() : server_.TcpResource();
  }

 private:
  static sim::ServerOptions Options() {
    sim::ServerOptions options;
    options.tcp = true;
    return options;
  }

  std::shared_ptr<sim::Controller> model_;
  sim::Server server_;
};

// Runs the calling thread's event loop (its timers, the control's polling
// among them) until `done` holds or `limit` has passed; whether it holds.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs the event loop until the controller receives an identity query, the
// catch-up that follows a failed exchange (a status poll that found no
// answer); whether it did within `limit`. Commands sent earlier may still
// reach a served controller after the call: only the query counts.
inline bool RunEventsUntilACatchUp(sim::Controller& controller, std::chrono::milliseconds limit) {
  const size_t seen = controller.Messages().size();
  return RunEventsUntil(
      [&] {
        const std::vector<std::string> messages = controller.Messages();
        return std::find(messages.begin() + static_cast<std::ptrdiff_t>(std::min(seen, messages.size())),
                         messages.end(), "*IDN?") != messages.end();
      },
      limit);
}

// How long a window takes to act on input that arrives just as the next
// message reaches the controller (a status poll going out): a watcher thread
// waits for that message, then posts `input` to `target`'s thread, as a click
// reaches a window through its event queue whatever holds the thread; the
// calling thread runs its event loop meanwhile. The time runs from the post
// to the end of `input`; nothing when `input` had not run within `limit`.
inline std::optional<std::chrono::milliseconds> TimeToAnswerInputDuringAPoll(sim::Controller& controller,
                                                                             QObject* target,
                                                                             const std::function<void()>& input,
                                                                             std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> postedAt{0};
  std::atomic<bool> stop{false};
  std::optional<Clock::time_point> answeredAt;
  const size_t seen = controller.Messages().size();
  std::thread watcher([&] {
    while (!stop && controller.Messages().size() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stop) return;
    postedAt = Clock::now().time_since_epoch().count();
    QMetaObject::invokeMethod(
        target,
        [&] {
          input();
          answeredAt = Clock::now();
        },
        Qt::QueuedConnection);
  });
  RunEventsUntil([&] { return answeredAt.has_value(); }, limit);
  stop = true;
  watcher.join();
  if (!answeredAt) {
    // A post that came too late must not run once this frame is gone.
    QCoreApplication::removePostedEvents(target, QEvent::MetaCall);
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(*answeredAt -
                                                               Clock::time_point(Clock::duration(postedAt.load())));
}

}  // namespace apps::testing
