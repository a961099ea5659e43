#pragma once
// One connection to the simulated controller: turns the bytes a host sends
// into messages for the model and hands its replies back, framed like the
// interface it stands for. Byte-stream links (serial, TCP) end a message at
// a line feed; END links (GPIB, USB-TMC) also at END. A reply is its text and
// the line end of the message it answers ("\r\n" after "\r\n", else "\n"),
// with END on its last byte on END links.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sim/controller.h"
#include "sim/export.h"

namespace sim {

enum class Framing {
  End,       // GPIB, USB-TMC: END ends a message too; replies carry END
  TermChar,  // serial, TCP: line feed only; XON/XOFF bytes are flow control, not data
};

class SIM_API Link {
 public:
  using Clock = std::chrono::steady_clock;

  Link(std::shared_ptr<Controller> controller, Framing framing, std::string name);

  // Host to controller: the bytes of one transfer, `end` on its last byte.
  // A reply not yet taken by the host is dropped (a new command ends the old
  // exchange). Returns false when the link is down; nothing arrives then.
  bool Write(std::string_view bytes, bool end);

  struct ReadResult {
    size_t count = 0;
    bool end = false;   // the last byte returned ends a reply (END links only)
    bool down = false;  // the link is down
  };
  // Controller to host: up to `max` bytes of the reply that is due, waiting
  // for one until `deadline`. Stops at the end of a reply.
  ReadResult Read(char* buffer, size_t max, Clock::time_point deadline);
  // The same without waiting: nothing when no reply is due yet.
  ReadResult TryRead(char* buffer, size_t max);

  // For servers: every byte due at `now`, and when the next one is due.
  std::string TakeDue(Clock::time_point now);
  std::optional<Clock::time_point> NextDue() const;

  // Device clear: partial input and pending replies are dropped.
  void Clear();
  // Serial poll of the status byte.
  uint8_t SerialPoll();
  bool Down() const;

  Framing GetFraming() const { return framing_; }
  const std::string& Name() const { return name_; }
  Controller& Model() { return *controller_; }

 private:
  struct Chunk {
    std::string bytes;
    Clock::time_point due;  // min(): due at once
    bool kept = false;      // a new command does not drop it (a late instrument's output queue)
  };
  // Runs one message; false when the link went down at it.
  bool MessageComplete(std::string message, bool crlf);
  bool FrontDue(Clock::time_point& now) const;
  ReadResult TakeFront(char* buffer, size_t max);

  std::shared_ptr<Controller> controller_;
  Framing framing_;
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // notified when input_ or output_ changes
  // Guarded by mutex_.
  std::string input_;
  std::deque<Chunk> output_;
};

}  // namespace sim
