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
#include <vector>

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
  // On a paced line `arrived` is when the bytes were through the wire: the
  // replies of the messages they end count from then (a delayed reply is due
  // its delay later), not from when the caller got round to them.
  bool Write(std::string_view bytes, bool end, std::optional<Clock::time_point> arrived = std::nullopt);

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

  // For servers: every reply due at `now` with the time it became due, and
  // when the next one is due.
  struct Outgoing {
    std::string bytes;
    Clock::time_point due;
  };
  std::vector<Outgoing> TakeDue(Clock::time_point now);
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
  bool MessageComplete(std::string message, bool crlf, std::optional<Clock::time_point> arrived);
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

// One direction of a paced line. A byte is through once a wire of the given
// byte time has carried it whole, its transfer starting when it was queued or
// when the byte before it was through, whichever is later. Bytes are counted
// from that schedule, not from when the caller looks, so a late look delays
// them but never lets a burst through early. A zero byte time passes
// everything at once.
class Wire {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Wire(Clock::duration byteTime) : byteTime_(byteTime) {}

  void Push(std::string_view bytes, Clock::time_point at);
  // How many of the first bytes the wire has carried by `now`.
  size_t Carried(Clock::time_point now) const;
  std::string_view Front(size_t n) const { return std::string_view(bytes_).substr(0, n); }
  void Pop(size_t n);
  void Clear();
  size_t Size() const { return bytes_.size(); }
  // When the byte at `index` is through.
  Clock::time_point Through(size_t index) const { return through_[index]; }
  // When the next byte still on the wire is through (nothing while it is idle
  // or while carried bytes wait to be taken).
  std::optional<Clock::time_point> NextCarried(Clock::time_point now) const;

 private:
  Clock::duration byteTime_;
  Clock::time_point free_{};  // when the last byte queued is through
  std::string bytes_;
  std::deque<Clock::time_point> through_;  // when each byte of bytes_ is through
};

// A link behind a serial wire, both ways, for servers that pace their
// endpoints: requests reach the model as the wire carries them, replies leave
// as the wire carries them. Driven with explicit times, so the pacing does not
// depend on when the caller runs.
class SIM_API PacedLink {
 public:
  using Clock = std::chrono::steady_clock;
  PacedLink(std::unique_ptr<Link> link, Clock::duration byteTime);

  // Bytes from the host, read at `at`.
  void Receive(std::string_view bytes, Clock::time_point at);
  // Hands the model what the wire has carried by `now` and queues its replies.
  // Returns false when the link went down (the input is dropped).
  bool Advance(Clock::time_point now);
  // The reply bytes the wire has carried by `now`; `Sent` drops the first n.
  std::string_view Carried(Clock::time_point now) const;
  void Sent(size_t n);
  // When Advance must run again without input; nothing while idle.
  std::optional<Clock::time_point> NextWake(Clock::time_point now) const;
  Link& GetLink() { return *link_; }

 private:
  // Puts the replies due at `at` on the wire, each from when it became due.
  void Queue(Clock::time_point at);

  std::unique_ptr<Link> link_;
  Wire in_;   // received, not yet handed to the model
  Wire out_;  // replies not yet taken by the host
};

}  // namespace sim
