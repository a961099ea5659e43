#pragma once
// Getting back in step with the controller after a failed exchange. When a
// reply does not come within the time-out, comes cut or runs on too long, the
// rest of it (or the whole of it, late) may still arrive and would be taken as
// the answer to the next query, and every later answer would be one query
// behind. So after such a failure the client catches up before its next
// command: on GPIB and USB with a device clear, which empties the
// controller's output; on a serial line or a socket, which have none, with an
// identity query whose answer it reads up to, dropping every reply before it.
// Replies come in order, so whatever the failed exchange left on the line
// comes before that answer.
//
// The state belongs to the line, not to one client: every control and IVI
// driver of a serial line, a GPIB address or a USB device, in any process,
// reads and writes one record (named shared memory, keyed like the selection
// record), so one client's failure puts the line out of step for all of them.
// Beside failures, three things leave a line out of step:
//  - replies owed to a raw write ("VSET?" passed through and not yet read):
//    a member's next exchange drops them first, while raw writes and raw reads
//    leave them to the raw client;
//  - an owner of the instrument mutex that died: its exchange may be unfinished
//    (the mutex is one for all lines, so every line catches up once);
//  - nothing else: a session that opens changes nothing, so it never disturbs
//    another client's state.
// A socket connection carries its own replies, so its catch-up state is its
// own; the line's record counts the connections that share the controller.
//
// Read and write it only while holding the instrument mutex.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace os {
class SharedMemory;
}

namespace instrument {

// The catch-up state of one reply stream.
struct SyncState {
  uint32_t outOfStep = 0;          // an exchange failed: no reply is trusted until a catch-up
  uint32_t lastAttemptSilent = 0;  // the last catch-up read nothing at all
  int32_t unanswered = 0;          // identity queries sent whose answers have not come
  int32_t stray = 0;               // their answers, once in step again: dropped when they come
  int32_t owed = 0;                // replies that raw writes left for raw reads
  uint32_t ownerDeaths = 0;        // the instrument mutex's dead owners when last known in step
};

class LineSync {
 public:
  static constexpr std::string_view kQuery = "*IDN?";
  // Stale replies read in one catch-up before the line counts as flooded.
  static constexpr int kMaxStaleReplies = 16;

  // The identity reply: maker, model, serial number and firmware, comma-separated.
  // No other reply of the controller carries three commas.
  static bool IsIdentityReply(std::string_view reply);
  // Replies a raw text asks for: one per query ("?") in it.
  static int QueriesIn(std::string_view text);
  // Identity queries ("IDN?", any case) in a raw text.
  static int IdentityQueriesIn(std::string_view text);

  // A state of this object alone, in step: for a client without a line yet.
  LineSync();
  // The state of the line `key` names (SelectionKey), shared by its clients.
  // `ownStream`: this client's replies come on a connection of its own (a
  // socket): the catch-up state is this object's, and the line's record counts
  // the connection until EndConnection. When shared memory cannot be had, says
  // so on stderr and keeps a state of its own.
  static LineSync ForLine(std::string_view key, bool ownStream);
  ~LineSync();
  LineSync(LineSync&&) noexcept;
  LineSync& operator=(LineSync&&) noexcept;

  // Nothing to catch up before a member's exchange. Every exchange asks:
  // a few loads, no call.
  bool InStep() const {
    const SyncState& s = *sync_;
    if ((s.outOfStep | static_cast<uint32_t>(s.owed) | static_cast<uint32_t>(s.unanswered)) != 0) return false;
    return deaths_ == nullptr || s.ownerDeaths == DeathsNow();
  }
  // Out of step by a failure or a dead owner, owed replies aside: a raw write
  // catches up then, and only then.
  bool Failed() const;
  // An exchange failed: until a catch-up succeeds no reply is trusted. When
  // the reply this client dropped last as a stray was followed by nothing,
  // it was the client's own answer (replies come in order, so every earlier
  // one would have come before it): the answers still counted as owed were
  // lost, and are owed no longer.
  void MarkOutOfStep();
  // In step without an exchange: after a device clear, which also drops the
  // replies owed.
  void MarkInStep();

  // The replies a raw write of `text` leaves on the line: its identity
  // queries count as unanswered ones (a catch-up then reads up to their
  // answer instead of sending a query of its own), the rest as owed.
  void RawTextSent(std::string_view text);
  // A raw read took `reply` whole (it ended at the line feed).
  void RawReplyTaken(std::string_view reply);

  // Connections (sockets) that reach this line's controller, as counted by
  // their clients; 1 for a line reached otherwise. A killed client leaves the
  // count too high, never too low.
  int Connections() const;
  // Gives up this object's count of its connection (once).
  void EndConnection();

  // Catches up on a line without device clear. `send(text)` sends one command
  // and `read()` returns one reply; both throw on failure, which leaves the
  // line out of step. The identity query is not sent again while one is
  // unanswered, so that its late answer is not taken for the answer to a
  // second one; only after an attempt in which nothing at all came (the
  // controller may have lost it) does a further one go out, and the answers
  // still owed then are dropped where they turn up (TakeStray). Replies owed to
  // raw writes come before the answer and are dropped with the rest. Returns
  // false when the line gave more stale replies than a failed exchange can leave.
  template <class Send, class Read>
  bool CatchUp(Send&& send, Read&& read) {
    if (InStep()) return true;
    MarkOutOfStep();  // owed replies and a dead owner's are dropped like a failure's
    SyncState& s = *sync_;
    if (s.unanswered == 0 || s.lastAttemptSilent) {
      // Counted before it goes out: a client that dies after sending leaves
      // its answer owed to whoever catches up next.
      ++s.unanswered;
      send(kQuery);
    }
    int replies = 0;
    try {
      for (; replies < kMaxStaleReplies; ++replies) {
        if (IsIdentityReply(read())) {
          s.stray += s.unanswered - 1;
          s.unanswered = 0;
          s.lastAttemptSilent = 0;
          s.owed = 0;
          s.outOfStep = 0;
          NoteInStep();
          return true;
        }
      }
    } catch (...) {
      s.lastAttemptSilent = replies == 0;
      throw;
    }
    s.lastAttemptSilent = 0;
    return false;
  }

  // A member's own identity exchange (Connect, Initialize, a check), made by
  // `exchange()` (send the query, return the reply read; throws on failure)
  // once the line is in step, and counted as a catch-up's query is, so that
  // its answer is never taken for another query's. A first reply that is not
  // an identity reply (one a client that ended left on the line, or garbage)
  // is returned, and leaves the line out of step with the answer still owed:
  // the next catch-up reads up to it.
  template <class Exchange>
  auto IdentityExchange(Exchange&& exchange) {
    ++sync_->unanswered;
    try {
      auto reply = exchange();
      IdentityReplyRead(reply);
      return reply;
    } catch (...) {
      IdentityReplyMissing();
      throw;
    }
  }

  // True when `reply` is the late answer of an identity query that an earlier
  // catch-up no longer waited for: the caller drops it and reads on. Not while
  // the line is out of step: a catch-up reads identity replies as its own.
  bool TakeStray(std::string_view reply) {
    if (sync_->stray != 0) return TakeStrayOwed(reply);
    tookStray_ = false;
    return false;
  }

 private:
  uint32_t DeathsNow() const { return std::atomic_ref<uint32_t>(*deaths_).load(std::memory_order_acquire); }
  void NoteInStep();
  bool TakeStrayOwed(std::string_view reply);
  void IdentityReplyRead(std::string_view reply);
  void IdentityReplyMissing();

  std::shared_ptr<os::SharedMemory> block_;  // the line's record, when shared
  std::unique_ptr<SyncState> own_;
  SyncState* sync_ = nullptr;
  uint32_t* deaths_ = nullptr;  // the instrument mutex's dead owners, when sync_ lies in the line's record
  bool connection_ = false;    // this object counts a connection in the record
  bool tookStray_ = false;     // the last reply this client read was dropped as a stray
};

}  // namespace instrument
