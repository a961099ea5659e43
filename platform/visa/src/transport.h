#pragma once
// The byte-moving layer under a session. One class per bus; the session above
// does the message framing (END, termination character, counts, time-outs).
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "resource_name.h"
#include "visa/visa.h"

namespace visa {

using Clock = std::chrono::steady_clock;

// Milliseconds from now as a deadline; VI_TMO_INFINITE never expires.
inline Clock::time_point DeadlineIn(ViUInt32 ms) {
  if (ms == VI_TMO_INFINITE) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(ms);
}

// Milliseconds left until a deadline, for poll() and friends (-1: forever).
inline int MillisecondsLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// A time-out that turns into a point in time only when something has to wait,
// so a transfer that completes at once reads no clock.
class Deadline {
 public:
  explicit Deadline(ViUInt32 timeoutMs) : timeoutMs_(timeoutMs) {}
  Clock::time_point At() {
    if (!known_) {
      at_ = DeadlineIn(timeoutMs_);
      known_ = true;
    }
    return at_;
  }
  int Left() { return MillisecondsLeft(At()); }

 private:
  ViUInt32 timeoutMs_;
  bool known_ = false;
  Clock::time_point at_{};
};

struct LineSettings {
  ViUInt32 baud = 9600;
  ViUInt16 dataBits = 8;
  ViUInt16 parity = VI_ASRL_PAR_NONE;
  ViUInt16 stopBits = VI_ASRL_STOP_ONE;
  ViUInt16 flowControl = VI_ASRL_FLOW_NONE;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends every byte within the time-out; `end` marks the last one with END where the bus has END.
  virtual ViStatus Write(const ViByte* data, size_t count, bool end, ViUInt32 timeoutMs, size_t* written) = 0;
  // Waits until bytes are there or the deadline passes, then returns what is
  // there, at most `max` (at least one byte unless it fails). `end` is set
  // when the last byte returned carried END.
  virtual ViStatus Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) = 0;
  // Drops input that arrived and was not read (before a write, when the
  // session may be out of step).
  virtual void DiscardInput() = 0;
  // Device clear.
  virtual ViStatus Clear(Clock::time_point deadline) = 0;
  // Serial poll of the status byte; VI_ERROR_NSUP_OPER where the bus has
  // none (the session then asks "*STB?").
  virtual ViStatus SerialPoll(Clock::time_point deadline, ViUInt16* stb) {
    (void)deadline;
    (void)stb;
    return VI_ERROR_NSUP_OPER;
  }
  // Line settings of a serial port; other buses ignore them.
  virtual ViStatus ApplyLineSettings(const LineSettings& settings) {
    (void)settings;
    return VI_SUCCESS;
  }
  // The numeric address of the peer a connection reached; empty where the bus has none.
  virtual std::string PeerAddress() const { return {}; }
  // USB ids and the like, read by attributes.
  virtual ViUInt16 ManufacturerId() const { return 0; }
  virtual ViUInt16 ModelCode() const { return 0; }
};

// Opens the transport of a resource. On failure returns the status and notes the reason.
ViStatus OpenTransport(const ResourceName& name, ViUInt32 openTimeoutMs, std::unique_ptr<Transport>& out);

// Per bus, in their own files.
ViStatus OpenSerial(const ResourceName& name, std::unique_ptr<Transport>& out);
ViStatus OpenSocket(const ResourceName& name, ViUInt32 connectTimeoutMs, std::unique_ptr<Transport>& out);
ViStatus OpenUsbTmc(const ResourceName& name, std::unique_ptr<Transport>& out);
ViStatus OpenGpib(const ResourceName& name, std::unique_ptr<Transport>& out);
ViStatus OpenSimulated(const ResourceName& name, std::unique_ptr<Transport>& out);

}  // namespace visa
