#pragma once
// Runs the thread timers of the platform layer (the control's service-request
// polling sets one) from the Qt event loop of the thread that owns this
// object, as a message loop runs a thread's timer messages.
#include <QObject>
#include <QTimer>

namespace apps {

class ThreadTimerPump : public QObject {
 public:
  explicit ThreadTimerPump(QObject* parent = nullptr);

 private:
  void Pump();
  QTimer timer_;
};

}  // namespace apps
