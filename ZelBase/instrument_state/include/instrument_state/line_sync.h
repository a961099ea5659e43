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
#include <string_view>

namespace instrument {

class LineSync {
 public:
  static constexpr std::string_view kQuery = "*IDN?";
  // Stale replies read in one catch-up before the line counts as flooded.
  static constexpr int kMaxStaleReplies = 16;

  // The identity reply: maker, model, serial number and firmware, comma-separated.
  // No other reply of the controller carries three commas.
  static bool IsIdentityReply(std::string_view reply);

  bool InStep() const { return inStep_; }
  // An exchange failed: until a catch-up succeeds no reply is trusted.
  void MarkOutOfStep() { inStep_ = false; }
  // In step without an exchange: after a device clear, or on a new session.
  void MarkInStep() {
    inStep_ = true;
    queryPending_ = false;
  }

  // Catches up on a line without device clear. `send(text)` sends one command
  // and `read()` returns one reply; both throw on failure, which leaves the
  // line out of step. The identity query is sent once: when its answer did not
  // come in time, a later call only reads on, so that the late answer is not
  // taken for the answer to a second query. Returns false when the line gave
  // more stale replies than a failed exchange can leave.
  template <class Send, class Read>
  bool CatchUp(Send&& send, Read&& read) {
    if (inStep_) return true;
    if (!queryPending_) {
      send(kQuery);
      queryPending_ = true;
    }
    for (int stale = 0; stale < kMaxStaleReplies; ++stale) {
      if (IsIdentityReply(read())) {
        MarkInStep();
        return true;
      }
    }
    return false;
  }

 private:
  bool inStep_ = true;
  bool queryPending_ = false;  // the identity query went out and its answer has not come
};

}  // namespace instrument
