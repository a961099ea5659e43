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
    unanswered_ = 0;
    stray_ = 0;
    lastAttemptSilent_ = false;
  }

  // Catches up on a line without device clear. `send(text)` sends one command
  // and `read()` returns one reply; both throw on failure, which leaves the
  // line out of step. The identity query is not sent again while one is
  // unanswered, so that its late answer is not taken for the answer to a
  // second one; only after an attempt in which nothing at all came (the
  // controller may have lost it) does a further one go out, and the answers
  // still owed then are dropped where they turn up (TakeStray). Returns false
  // when the line gave more stale replies than a failed exchange can leave.
  template <class Send, class Read>
  bool CatchUp(Send&& send, Read&& read) {
    if (inStep_) return true;
    if (unanswered_ == 0 || lastAttemptSilent_) {
      send(kQuery);
      ++unanswered_;
    }
    int replies = 0;
    try {
      for (; replies < kMaxStaleReplies; ++replies) {
        if (IsIdentityReply(read())) {
          stray_ += unanswered_ - 1;
          inStep_ = true;
          unanswered_ = 0;
          lastAttemptSilent_ = false;
          return true;
        }
      }
    } catch (...) {
      lastAttemptSilent_ = replies == 0;
      throw;
    }
    lastAttemptSilent_ = false;
    return false;
  }

  // True when `reply` is the late answer of an identity query that an earlier
  // catch-up no longer waited for: the caller drops it and reads on.
  bool TakeStray(std::string_view reply) {
    if (stray_ == 0 || !IsIdentityReply(reply)) return false;
    --stray_;
    return true;
  }

 private:
  bool inStep_ = true;
  int unanswered_ = 0;              // identity queries sent whose answers have not come
  int stray_ = 0;                   // their answers, once in step again: dropped when they come
  bool lastAttemptSilent_ = false;  // the last catch-up read nothing at all
};

}  // namespace instrument
