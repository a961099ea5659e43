#pragma once
// Keeping every client of one controller in step with its replies.
//
// Several clients share a controller: controls and IVI drivers in any number
// of processes, each with its own session, and raw clients that write a query
// and read its reply in two calls. The controller answers each message that
// asks with one reply, in order. These rules keep every reply with the query
// it answers, and none of them needs a count to stay right, so a mistake
// lasts at most one exchange:
//  - Input that waits before a member's query goes out is never its answer:
//    it is dropped first.
//  - The controller's identity reply, read for a query that is not an identity
//    query, is a stray (the late answer of an earlier catch-up): whoever meets
//    it drops it and reads on. It is recognised by what it says (the maker and
//    an RMC73 model, or the line's own identity text), never by its commas.
//  - A failed exchange (a time-out, a reply cut or run on, a reply that cannot
//    be the answer, an owner of the instrument mutex that died) puts the line
//    out of step, and the next exchange of any client catches up first: a
//    device clear where the bus has one, else input dropped, one fresh
//    identity query sent and everything read up to an identity reply (replies
//    come in order, so whatever the failure left comes before it).
//  - A raw message that asks (a "?" outside quotes) leaves a reply that
//    belongs to the session that wrote it, until that session reads it or its
//    time-out passes. Other clients of the line wait for it instead of
//    dropping it; the session's own member exchanges read it first and keep
//    it for the session's next raw read.
//  - On a socket shared by several connections, each text that is sent and
//    then left to the controller (a command without a reply, any raw text) is
//    fenced before the instrument mutex goes: an identity query on the same
//    connection, read up to its answer, so the controller has taken the text
//    before another connection's selection can arrive.
//
// What the clients of a line share (out of step or not, whose raw reply is
// pending, the line's identity text, the live connections of a socket) lives
// in the line's record in named shared memory; read and write it only while
// holding the instrument mutex. A socket connection's replies are its own, so
// its catch-up state is its own too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os {
class SharedMemory;
}

namespace instrument {

namespace detail {
struct LineRecord;
}

// How the controller's replies reach a client.
enum class LineKind : uint8_t {
  Cleared,  // GPIB, USB-TMC: one reply queue for all clients; a device clear empties it
  Shared,   // a serial line: one stream of replies that every client of the line reads
  Socket,   // a socket connection: its replies are its own; other connections reach the controller beside it
};

// Why the rules fail an exchange on their own account.
enum class LineFailure : uint8_t {
  NoAnswer,      // stale replies kept coming where an answer was due (a flooded line)
  Busy,          // another session's raw reply held the line longer than this exchange may wait
  ReplyTooLong,  // a reply ran on past the client's size (it was read to its end and dropped)
};

// What the rules need of one client's session. Every call may throw the
// client's own failure; the rules mark the line and let it pass.
class LinePort {
 public:
  // Sends a message of the rules' own or a member's, framed for the bus.
  virtual void Send(std::string_view message) = 0;
  // One whole reply (up to its line end or END) as the client reads replies;
  // a reply cut at the client's size or a time-out throws. The view lasts
  // until the next read.
  virtual std::string_view ReadReply() = 0;
  // A raw read of at most `count` bytes; `whole` tells that it ended at the
  // line end or END.
  virtual std::string ReadPiece(size_t count, bool& whole) = 0;
  // Drops the input that waits: what the session holds and what the line has,
  // whole replies (one cut by the drop is read to its end).
  virtual void DiscardInput() = 0;
  // Device clear (Cleared lines only).
  virtual void DeviceClear() = 0;
  virtual uint32_t TimeoutMs() = 0;
  virtual void SetTimeoutMs(uint32_t ms) = 0;
  [[noreturn]] virtual void Fail(LineFailure why) = 0;

 protected:
  ~LinePort() = default;
};

// True when `reply` is this controller's identity reply by what it says: the
// maker, then a model of the RMC73 family. Line ends do not matter.
bool IsControllerIdentity(std::string_view reply);

// True when a text asks "IDN?" (any case): its reply is an identity reply.
bool AsksIdentity(std::string_view text);

// The messages of a raw text: text up to each line feed, and what follows the
// last one (it ends at END on GPIB and USB). One reply per message that asks.
struct RawMessages {
  // One entry per message with a "?" outside double quotes: whether it asks
  // "IDN?" (any case).
  std::vector<bool> asksIdentity;
};
RawMessages MessagesIn(std::string_view text);

class LineSync {
 public:
  static constexpr std::string_view kQuery = "*IDN?";
  // Stale replies read in one catch-up, or strays met by one read, before the
  // line counts as flooded.
  static constexpr int kMaxStaleReplies = 16;

  // A state of this object alone, in step: for a client without a line yet.
  LineSync();
  // The state of the line `key` names (SelectionKey), shared by its clients.
  // A socket connection is counted among the line's live connections until
  // EndConnection or its process ends. When shared memory cannot be had, says
  // so on stderr and keeps a state of its own.
  static LineSync ForLine(std::string_view key, LineKind kind);
  ~LineSync();
  LineSync(LineSync&&) noexcept;
  LineSync& operator=(LineSync&&) noexcept;

  LineKind Kind() const { return kind_; }
  // Nothing to catch up before the next exchange: a few loads, no call.
  bool InStep() const {
    if (std::atomic_ref<uint32_t>(sync_->outOfStep).load(std::memory_order_relaxed) != 0) return false;
    return deaths_ == nullptr || std::atomic_ref<uint32_t>(sync_->ownerDeaths).load(std::memory_order_relaxed) ==
                                     std::atomic_ref<uint32_t>(*deaths_).load(std::memory_order_acquire);
  }
  void MarkOutOfStep();

  // A member's query: the reply is its answer. Strays are dropped, unless
  // the query asks for the identity itself.
  // Every exchange passes here: the rules' own work is out of line, the rest
  // a few loads. `identity`: whether the query asks for the identity, when
  // the caller knows it (a member's fixed query word).
  std::string_view Query(LinePort& port, std::string_view query) { return Query(port, query, AsksIdentity(query)); }
  std::string_view Query(LinePort& port, std::string_view query, bool identity) {
    Prepare(port, true);
    SendMarking(port, query);
    return identity ? ReadIdentityAnswer(port) : ReadAnswer(port);
  }
  // A member's identity query (Connect, Initialize, a check): the first reply
  // is returned as it came. An identity reply that is whole leaves the line in
  // step (even one of another maker's instrument, which the caller refuses)
  // and becomes the line's identity text; anything else cannot be the answer
  // and leaves the line out of step.
  std::string_view IdentityQuery(LinePort& port, std::string_view query);
  // The answer of a query already sent: strays dropped.
  std::string_view Answer(LinePort& port) { return ReadAnswer(port); }
  // A member's command without a reply; fenced on a shared socket.
  void Command(LinePort& port, std::string_view command) {
    Prepare(port, false);
    SendMarking(port, command);
    if (kind_ == LineKind::Socket) Fence(port);
  }

  // A raw text written by `write()` (which throws on failure): its asking
  // messages leave replies pending for this session's raw reads.
  template <class Write>
  void RawWrite(LinePort& port, std::string_view text, Write&& write) {
    const RawMessages messages = MessagesIn(text);
    BeforeRawWrite(port, messages);
    try {
      write();
    } catch (...) {
      RawWriteFailed();
      throw;
    }
    AfterRawWrite(port, messages);
  }
  // A raw read of at most `count` bytes: a reply kept for this session first,
  // else what the line gives, strays dropped. A read that ends at the count
  // returns those bytes; the rest stays for the next raw read.
  std::string RawRead(LinePort& port, size_t count, bool& whole);
  // The rest of a raw reply whose first part was read, read and dropped (a
  // caller that takes no part of a reply).
  void DropRawRest(LinePort& port);
  // A device clear (a client's, or the set-up's), once no other session's
  // raw reply is pending: this session's own are gone with it, and a Cleared
  // line is in step. A serial line's clear only drops what the session holds.
  void Clear(LinePort& port);
  // A client drops the input that waits: its own replies, kept or pending,
  // go with it; other sessions' pending ones are waited for first.
  void DiscardInput(LinePort& port);

  // The session ends: it gives up its place among the line's connections,
  // and raw replies it leaves pending are nobody's (the line catches up).
  void End();
  // Other live connections reach this socket line's controller.
  bool OthersConnected() const;
  // Replies this session's raw messages still await on the line, and replies
  // kept for its raw reads (for tests and diagnostics).
  size_t RawRepliesPending() const { return pending_.size(); }
  size_t RawRepliesKept() const { return kept_.size(); }

  // The line's shared state, as a record of named shared memory holds it.
  struct SharedState {
    uint32_t outOfStep = 0;
    uint32_t ownerDeaths = 0;  // the instrument mutex's dead owners when last known in step
  };

 private:
  uint32_t DeathsNow() const;
  bool Shared() const { return kind_ != LineKind::Socket; }
  bool HasOwnRaw() const { return !pending_.empty() || partial_; }
  detail::LineRecord* Record() const { return record_; }
  // Nothing for the rules to do before an exchange: no raw reply of this
  // session or, on a shared line, of another session pending, and in step.
  // A few loads: every exchange asks.
  bool Quiet() const {
    if (HasOwnRaw()) return false;
    if (rawClaim_ != nullptr && std::atomic_ref<int32_t>(*rawClaim_).load(std::memory_order_acquire) != 0) return false;
    return InStep();
  }
  void PrepareSlow(LinePort& port);
  static int ClaimConnection(detail::LineRecord& record);
  void EndConnection();
  void SendMarking(LinePort& port, std::string_view message) {
    try {
      port.Send(message);
    } catch (...) {
      MarkOutOfStep();  // part of it may have gone out
      throw;
    }
  }

  // Before a member's exchange: keeps this session's pending raw replies
  // (queries only), waits for other sessions' ones, catches up when out of
  // step, and drops waiting input before a query.
  void Prepare(LinePort& port, bool query) {
    if (!Quiet()) PrepareSlow(port);
    if (query && kind_ != LineKind::Cleared) port.DiscardInput();
  }
  void CatchUp(LinePort& port);
  void NoteInStep();
  // Reads up to an identity reply, dropping what comes before it. When the
  // line falls quiet after a reply that reads like an identity, that reply
  // answered the query: it becomes the line's identity text.
  void ReadUpToIdentity(LinePort& port);
  // The answer of a member's query: strays read and dropped.
  std::string_view ReadAnswer(LinePort& port);
  // The first reply to an identity query: see IdentityQuery.
  std::string_view ReadIdentityAnswer(LinePort& port);
  bool IsIdentity(std::string_view reply) const;
  void RecordIdentity(std::string_view reply);
  void Fence(LinePort& port);

  // Raw replies.
  void BeforeRawWrite(LinePort& port, const RawMessages& messages);
  void AfterRawWrite(LinePort& port, const RawMessages& messages);
  void RawWriteFailed();
  // Reads the replies this session's raw messages await into kept_. A reply
  // that does not come loses them all and puts the line out of step; the
  // failure passes on unless `tolerateLoss`.
  void KeepOwnRawReplies(LinePort& port, bool tolerateLoss);
  std::string TakeKept(size_t count, bool& whole);
  // The front pending message asks for the identity.
  bool NextPendingAsksIdentity() const { return !pending_.empty() && pending_.front(); }
  // The front pending reply was read whole.
  void TakePending(LinePort& port);
  // This session's pending replies are lost (the line was cleared or caught up).
  void DropOwnRaw();
  // The line record's note of whose raw reply is pending.
  void ClaimLine(LinePort& port);
  void ReleaseLine();
  bool LineClaimedByMe() const;
  // Waits while another session's raw reply is pending on the line.
  void WaitForOtherSessions(LinePort& port);
  void DrainEndedSession(LinePort& port, int replies, std::chrono::steady_clock::time_point deadline);

  std::shared_ptr<os::SharedMemory> block_;  // the line's record, when shared
  detail::LineRecord* record_ = nullptr;     // in block_
  int32_t* rawClaim_ = nullptr;              // the record's claim of a raw reply, on a shared line
  std::unique_ptr<SharedState> own_;
  SharedState* sync_ = nullptr;
  uint32_t* deaths_ = nullptr;  // the instrument mutex's dead owners, when sync_ lies in the line's record
  LineKind kind_ = LineKind::Shared;
  uint32_t id_ = 0;           // this session among the process's sessions
  int connectionSlot_ = -1;   // this socket connection's place in the record

  // Raw replies of this session.
  std::deque<bool> pending_;       // asking messages whose replies are still on the line: asks "IDN?"
  bool partial_ = false;           // the front reply was read in part; its rest is on the line
  std::deque<std::string> kept_;   // replies (or rests of replies) read for this session's raw reads
  bool restKept_ = false;          // the last raw read took part of kept_'s front
  std::string localIdentity_;      // the line's identity text, for a state of this object alone
};

}  // namespace instrument
