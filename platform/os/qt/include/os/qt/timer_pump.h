#pragma once
// Runs the thread timers of the calling thread (os::SetTimer) from its Qt
// event loop, as a window's timer messages arrive through its message loop:
// controls that animate or poll on a thread timer work inside a Qt program.
#include <QObject>
#include <QTimer>

#include "os/timers.h"

namespace os::qt {

class ThreadTimerPump : public QObject {
 public:
  // `granularityMs`: how often the pump looks for due timers.
  explicit ThreadTimerPump(int granularityMs = 10, QObject* parent = nullptr) : QObject(parent) {
    timer_.setInterval(granularityMs);
    QObject::connect(&timer_, &QTimer::timeout, [] { os::PumpTimers(); });
    timer_.start();
  }

 private:
  QTimer timer_;
};

}  // namespace os::qt
