#include "instrument_state/line_sync.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "instrument_mutex/gpib_mutex.h"
#include "line_record.h"
#include "os/shared_memory.h"

namespace instrument {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMaker = "VANDREL ELECTRONICS CORP.,";
// No identity reply is shorter: one of another maker's instrument has a
// comma between two fields at least ("A,B").
constexpr size_t kShortestIdentity = 3;
constexpr std::string_view kModelFamily = "RMC73";
// A session waiting for another one's raw reply looks again after this long,
// having left the instrument mutex to the others meanwhile.
constexpr auto kLookInterval = std::chrono::milliseconds(1);
// Pieces in which a reply of any length is read whole, and how long a reply
// may run on before the line counts as flooded.
constexpr size_t kPiece = 65536;
constexpr size_t kMaxReplyBytes = size_t{4} << 20;

std::atomic<uint32_t> lastSession{0};

template <class T>
T Load(const T& word) {
  return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}
template <class T>
void Store(T& word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

std::string_view WithoutLineEnd(std::string_view reply) {
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.remove_suffix(1);
  return reply;
}

// An identity query's answer that is whole and reads like an identity reply:
// fields separated by commas, not the controller's error.
bool IdentityShaped(std::string_view reply) {
  reply = WithoutLineEnd(reply);
  return !reply.empty() && !reply.starts_with("ERR") && reply.find(',') != std::string_view::npos;
}

// Asked each time: a forked child is another process.
int32_t ThisProcess() { return static_cast<int32_t>(::getpid()); }

// A process that may still hold a session: it exists (kill answers, or only
// refuses the permission). A pid reused by another program reads as alive,
// which only makes the others wait or fence for nothing.
bool ProcessAlive(int32_t pid) {
  if (pid <= 0) return false;
  if (pid == ThisProcess()) return true;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

int64_t Ticks(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
Clock::time_point FromTicks(int64_t ticks) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ticks)));
}

// Lets the other clients of the line have the instrument mutex for a moment.
// Only a thread that holds it gives it up and takes it back.
void YieldInstrumentMutex() {
  CGpibMutex& mutex = GpibMutex();
  const bool released = mutex.Unlock();
  std::this_thread::sleep_for(kLookInterval);
  if (!released) return;
  if (const std::error_code error = mutex.Acquire()) throw CGpibLockError(error);
}

// The port's failure, which never returns (through a virtual call the
// compiler cannot tell).
[[noreturn]] void Fail(LinePort& port, LineFailure why) {
  port.Fail(why);
  std::terminate();
}

// Puts the session's time-out back on every way out.
class TimeoutOverride {
 public:
  explicit TimeoutOverride(LinePort& port) : port_(port), found_(port.TimeoutMs()) {}
  ~TimeoutOverride() { port_.SetTimeoutMs(found_); }
  TimeoutOverride(const TimeoutOverride&) = delete;
  TimeoutOverride& operator=(const TimeoutOverride&) = delete;

 private:
  LinePort& port_;
  uint32_t found_;
};

// Reads pieces up to the reply's end: a stale reply of any length is one reply.
std::string ReadWhole(LinePort& port) {
  std::string reply;
  for (;;) {
    bool whole = false;
    reply += port.ReadPiece(kPiece, whole);
    if (whole) return reply;
    if (reply.size() > kMaxReplyBytes) Fail(port, LineFailure::NoAnswer);
  }
}

}  // namespace

bool IsControllerIdentity(std::string_view reply) {
  if (!reply.starts_with(kMaker)) return false;
  reply.remove_prefix(kMaker.size());
  return reply.substr(0, reply.find(',')).find(kModelFamily) != std::string_view::npos;
}

// Every member query asks: a plain walk over its few characters.
bool AsksIdentity(std::string_view text) {
  for (size_t at = 3; at < text.size(); ++at) {
    if (text[at] != '?') continue;
    // "IDN" in any case: upper-casing sets bit 5 apart.
    if ((text[at - 3] & ~0x20) == 'I' && (text[at - 2] & ~0x20) == 'D' && (text[at - 1] & ~0x20) == 'N') return true;
  }
  return false;
}

RawMessages MessagesIn(std::string_view text) {
  RawMessages messages;
  bool quoted = false, asks = false, identity = false;
  const auto end = [&] {
    if (asks) messages.asksIdentity.push_back(identity);
    quoted = asks = identity = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      end();
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '?' && !quoted) {
      asks = true;
      identity = identity || AsksIdentity(text.substr(i < 3 ? i : i - 3, 4));
    }
  }
  end();  // what follows the last line feed ends at END, or with the next text
  return messages;
}

// ---------------------------------------------------------------- the object

LineSync::LineSync() : own_(std::make_unique<SharedState>()), sync_(own_.get()), id_(++lastSession) {}

LineSync::~LineSync() { End(); }

LineSync::LineSync(LineSync&& other) noexcept : LineSync() { *this = std::move(other); }

LineSync& LineSync::operator=(LineSync&& other) noexcept {
  if (this == &other) return *this;
  End();
  block_ = std::move(other.block_);
  record_ = std::exchange(other.record_, nullptr);
  rawClaim_ = std::exchange(other.rawClaim_, nullptr);
  own_ = std::move(other.own_);
  sync_ = std::exchange(other.sync_, nullptr);
  deaths_ = std::exchange(other.deaths_, nullptr);
  kind_ = other.kind_;
  id_ = other.id_;
  connectionSlot_ = std::exchange(other.connectionSlot_, -1);
  pending_ = std::move(other.pending_);
  other.pending_.clear();
  partial_ = std::exchange(other.partial_, false);
  restKept_ = std::exchange(other.restKept_, false);
  kept_ = std::move(other.kept_);
  other.kept_.clear();
  localIdentity_ = std::move(other.localIdentity_);
  // The moved-from object stays usable, as a session of its own.
  other.own_ = std::make_unique<SharedState>();
  other.sync_ = other.own_.get();
  other.id_ = ++lastSession;
  return *this;
}

LineSync LineSync::ForLine(std::string_view key, LineKind kind) {
  LineSync sync;
  sync.kind_ = kind;
  std::error_code error;
  std::shared_ptr<os::SharedMemory> block = detail::OpenLineRecord(key, error);
  if (!block) {
    std::fprintf(stderr, "Cannot share the line state of \"%.*s\": %s. This client keeps its own.\n",
                 static_cast<int>(key.size()), key.data(), error.message().c_str());
    return sync;
  }
  detail::LineRecord& record = detail::RecordIn(*block);
  if (kind == LineKind::Socket) {
    sync.connectionSlot_ = ClaimConnection(record);
  } else {
    sync.sync_ = &record.sync;
    sync.deaths_ = GpibMutex().OwnerDeathsWord();
    sync.rawClaim_ = &record.rawProcess;
    sync.own_.reset();
  }
  sync.record_ = &record;
  sync.block_ = std::move(block);
  return sync;
}

int LineSync::ClaimConnection(detail::LineRecord& record) {
  const int32_t self = ThisProcess();
  for (int i = 0; i < detail::kConnectionSlots; ++i) {
    std::atomic_ref<int32_t> slot(record.connections[i]);
    int32_t holder = slot.load();
    // A place is free, or held by a process that ended without giving it up.
    while (holder == 0 || !ProcessAlive(holder)) {
      if (slot.compare_exchange_weak(holder, self)) return i;
    }
  }
  return -1;  // every place taken: this connection takes the line for shared
}

void LineSync::EndConnection() {
  detail::LineRecord* record = Record();
  if (connectionSlot_ < 0 || record == nullptr) {
    connectionSlot_ = -1;
    return;
  }
  int32_t self = ThisProcess();
  std::atomic_ref<int32_t>(record->connections[connectionSlot_]).compare_exchange_strong(self, 0);
  connectionSlot_ = -1;
}

bool LineSync::OthersConnected() const {
  detail::LineRecord* record = Record();
  if (record == nullptr) return false;
  if (connectionSlot_ < 0) return true;
  bool others = false;
  for (int i = 0; i < detail::kConnectionSlots && !others; ++i) {
    if (i == connectionSlot_) continue;
    std::atomic_ref<int32_t> slot(record->connections[i]);
    int32_t holder = slot.load(std::memory_order_relaxed);
    if (holder == 0) continue;
    if (ProcessAlive(holder))
      others = true;
    else
      slot.compare_exchange_strong(holder, 0);  // a killed client's connection counts no more
  }
  return others;
}

// A session that ends with raw replies pending leaves them to nobody: the
// line catches up before its next exchange.
void LineSync::End() {
  EndConnection();
  if (!HasOwnRaw()) return;
  if (LineClaimedByMe()) {
    try {
      CGpibLock instrument(GpibMutex());
      if (LineClaimedByMe()) {
        ReleaseLine();
        MarkOutOfStep();
      }
    } catch (...) {
      // the claim runs out at its deadline
    }
  }
  pending_.clear();
  partial_ = false;
}

uint32_t LineSync::DeathsNow() const { return Load(*deaths_); }

void LineSync::MarkOutOfStep() { Store(sync_->outOfStep, 1u); }

void LineSync::NoteInStep() {
  if (deaths_ != nullptr) Store(sync_->ownerDeaths, DeathsNow());
  Store(sync_->outOfStep, 0u);
}

// ---------------------------------------------------------------- identity

bool LineSync::IsIdentity(std::string_view reply) const {
  const size_t recorded = record_ != nullptr ? Load(record_->identityLength) : localIdentity_.size();
  // Most replies are numbers, too short for either.
  if (reply.size() < kMaker.size() && reply.size() < recorded) return false;
  if (IsControllerIdentity(reply)) return true;
  const std::string_view text = WithoutLineEnd(reply);
  if (recorded == 0 || text.size() != recorded) return false;
  return std::memcmp(record_ != nullptr ? record_->identity : localIdentity_.data(), text.data(), recorded) == 0;
}

void LineSync::RecordIdentity(std::string_view reply) {
  const std::string_view text = WithoutLineEnd(reply).substr(0, detail::kIdentityChars);
  if (detail::LineRecord* record = Record()) {
    std::memcpy(record->identity, text.data(), text.size());
    record->identityLength = static_cast<uint32_t>(text.size());
  } else {
    localIdentity_ = text;
  }
}

// ---------------------------------------------------------------- member exchanges

std::string_view LineSync::IdentityQuery(LinePort& port, std::string_view query) {
  Prepare(port, true);
  SendMarking(port, query);
  return ReadIdentityAnswer(port);
}

std::string_view LineSync::ReadIdentityAnswer(LinePort& port) {
  std::string_view reply;
  try {
    reply = port.ReadReply();
  } catch (...) {
    MarkOutOfStep();
    throw;
  }
  if (IsIdentity(reply) || IdentityShaped(reply))
    RecordIdentity(reply);
  else
    MarkOutOfStep();  // not an answer to this query: the line catches up to it
  return reply;
}

void LineSync::PrepareSlow(LinePort& port) {
  if (HasOwnRaw()) {
    // Replies this session's raw messages await are read before anything
    // goes out (a controller may drop a reply not taken at the next
    // command, and an answer comes after them): they are kept for the
    // session's raw reads. Replies the line lost meanwhile (it caught up, or
    // another session took it over) are nobody's.
    if (InStep() && (!Shared() || LineClaimedByMe()))
      KeepOwnRawReplies(port, true);
    else
      DropOwnRaw();
  }
  if (Shared()) WaitForOtherSessions(port);
  if (!InStep()) CatchUp(port);
}

void LineSync::CatchUp(LinePort& port) {
  DropOwnRaw();
  if (kind_ == LineKind::Cleared) {
    port.DeviceClear();  // empties the controller's output, late replies included
    NoteInStep();
    return;
  }
  port.DiscardInput();
  SendMarking(port, kQuery);
  ReadUpToIdentity(port);
  NoteInStep();
}

void LineSync::ReadUpToIdentity(LinePort& port) {
  std::string last;  // the last reply read, when it was no identity reply
  try {
    for (int stale = 0; stale < kMaxStaleReplies; ++stale) {
      std::string reply = ReadWhole(port);
      if (IsIdentity(reply)) return;
      last = std::move(reply);
    }
  } catch (...) {
    // Nothing came after it: replies come in order, so the last reply was the
    // answer to this identity query. An instrument of another maker (or one
    // put in the controller's place) answers it so; that text is the line's
    // identity from now on.
    if (IdentityShaped(last)) {
      RecordIdentity(last);
      return;
    }
    MarkOutOfStep();
    throw;
  }
  MarkOutOfStep();
  Fail(port, LineFailure::NoAnswer);
}

std::string_view LineSync::ReadAnswer(LinePort& port) {
  try {
    for (int stray = 0; stray <= kMaxStaleReplies; ++stray) {
      const std::string_view reply = port.ReadReply();
      // The late answer of an earlier identity query answers nothing. Most
      // answers are numbers, shorter than any identity reply.
      if (reply.size() < kShortestIdentity || !IsIdentity(reply)) return reply;
    }
  } catch (...) {
    MarkOutOfStep();
    throw;
  }
  MarkOutOfStep();
  Fail(port, LineFailure::NoAnswer);
}

void LineSync::Fence(LinePort& port) {
  // Connections reach the controller side by side: until it has answered on
  // this one, a text sent here may still be overtaken by another connection's
  // selection. The identity query has no side effects.
  if (!OthersConnected()) return;
  SendMarking(port, kQuery);
  if (HasOwnRaw()) KeepOwnRawReplies(port, false);
  ReadUpToIdentity(port);
}

// ---------------------------------------------------------------- raw replies

void LineSync::BeforeRawWrite(LinePort& port, const RawMessages& messages) {
  const bool asks = !messages.asksIdentity.empty();
  if (Shared()) WaitForOtherSessions(port);
  if (!InStep()) CatchUp(port);
  if (!asks) return;
  pending_.insert(pending_.end(), messages.asksIdentity.begin(), messages.asksIdentity.end());
  // Claimed before the text goes out: a client that dies after writing
  // leaves its replies claimed, and the others drain them.
  if (Shared()) ClaimLine(port);
}

void LineSync::AfterRawWrite(LinePort& port, const RawMessages&) {
  if (kind_ == LineKind::Socket) Fence(port);
}

void LineSync::RawWriteFailed() {
  DropOwnRaw();
  MarkOutOfStep();
}

std::string LineSync::RawRead(LinePort& port, size_t count, bool& whole) {
  restKept_ = false;
  if (!kept_.empty()) return TakeKept(count, whole);
  if (Shared()) {
    if (HasOwnRaw() && !LineClaimedByMe()) DropOwnRaw();  // another session took the line over at the deadline
    if (!HasOwnRaw()) WaitForOtherSessions(port);
  }
  for (int stray = 0;; ++stray) {
    std::string piece;
    try {
      piece = port.ReadPiece(count, whole);
    } catch (...) {
      DropOwnRaw();
      MarkOutOfStep();
      throw;
    }
    // A whole identity reply where none was asked for is a stray.
    if (!partial_ && whole && !NextPendingAsksIdentity() && stray < kMaxStaleReplies && IsIdentity(piece)) continue;
    if (!whole) {
      partial_ = true;
    } else {
      partial_ = false;
      TakePending(port);
    }
    return piece;
  }
}

std::string LineSync::TakeKept(size_t count, bool& whole) {
  std::string& front = kept_.front();
  if (front.size() > count) {
    std::string part = front.substr(0, count);
    front.erase(0, count);
    whole = false;
    restKept_ = true;
    return part;
  }
  std::string reply = std::move(front);
  kept_.pop_front();
  whole = true;
  return reply;
}

void LineSync::DropRawRest(LinePort& port) {
  if (restKept_) {
    kept_.pop_front();
    restKept_ = false;
    return;
  }
  if (!partial_) return;
  try {
    ReadWhole(port);
  } catch (...) {
    DropOwnRaw();
    MarkOutOfStep();
    throw;
  }
  partial_ = false;
  TakePending(port);
}

void LineSync::DiscardInput(LinePort& port) {
  DropOwnRaw();
  kept_.clear();
  if (Shared()) WaitForOtherSessions(port);
  port.DiscardInput();
}

void LineSync::Clear(LinePort& port) {
  DropOwnRaw();
  if (Shared()) WaitForOtherSessions(port);
  port.DeviceClear();
  if (kind_ == LineKind::Cleared) NoteInStep();
}

void LineSync::KeepOwnRawReplies(LinePort& port, bool tolerateLoss) {
  try {
    if (partial_) {
      kept_.push_back(ReadWhole(port));  // the rest of a reply a raw read took in part
      partial_ = false;
      TakePending(port);
    }
    for (int stray = 0; !pending_.empty();) {
      std::string reply = ReadWhole(port);
      if (!NextPendingAsksIdentity() && IsIdentity(reply) && stray++ < kMaxStaleReplies) continue;
      kept_.push_back(std::move(reply));
      TakePending(port);
    }
  } catch (...) {
    // The reply never came, or not whole: it is lost, and the line is out of
    // step. A member exchange goes on and catches up; a fence fails.
    DropOwnRaw();
    MarkOutOfStep();
    if (!tolerateLoss) throw;
  }
}

void LineSync::TakePending(LinePort& port) {
  if (!pending_.empty()) pending_.pop_front();
  if (!Shared()) return;
  if (HasOwnRaw())
    ClaimLine(port);  // the next reply gets the session's time-out afresh
  else
    ReleaseLine();
}

void LineSync::DropOwnRaw() {
  if (!HasOwnRaw()) return;
  if (LineClaimedByMe()) ReleaseLine();
  pending_.clear();
  partial_ = false;
}

void LineSync::ClaimLine(LinePort& port) {
  detail::LineRecord* record = Record();
  if (record == nullptr) return;
  Store(record->rawDeadline, Ticks(Clock::now() + std::chrono::milliseconds(port.TimeoutMs())));
  Store(record->rawReplies, static_cast<int32_t>(pending_.size() + (partial_ ? 1 : 0)));
  Store(record->rawSession, id_);
  Store(record->rawProcess, ThisProcess());
}

void LineSync::ReleaseLine() {
  if (detail::LineRecord* record = Record(); record != nullptr && LineClaimedByMe()) Store(record->rawProcess, 0);
}

bool LineSync::LineClaimedByMe() const {
  const detail::LineRecord* record = Record();
  return record != nullptr && Load(record->rawProcess) == ThisProcess() && Load(record->rawSession) == id_;
}

void LineSync::WaitForOtherSessions(LinePort& port) {
  detail::LineRecord* record = Record();
  if (record == nullptr) return;
  std::optional<Clock::time_point> myLimit;
  for (;;) {
    const int32_t process = Load(record->rawProcess);
    if (process == 0 || (process == ThisProcess() && Load(record->rawSession) == id_)) return;
    const Clock::time_point deadline = FromTicks(Load(record->rawDeadline));
    if (!ProcessAlive(process)) {
      DrainEndedSession(port, Load(record->rawReplies), deadline);
      return;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      // Its time-out passed: the reply, there or still coming, is nobody's.
      Store(record->rawProcess, 0);
      MarkOutOfStep();
      return;
    }
    if (!myLimit) myLimit = now + std::chrono::milliseconds(port.TimeoutMs());
    if (now >= *myLimit) Fail(port, LineFailure::Busy);
    YieldInstrumentMutex();
  }
}

// The session that wrote them has ended: its replies are read and dropped as
// they come, until its deadline; the line then catches up, as its replies may
// have run into others.
void LineSync::DrainEndedSession(LinePort& port, int replies, Clock::time_point deadline) {
  Store(Record()->rawProcess, 0);
  MarkOutOfStep();
  if (kind_ == LineKind::Cleared) return;  // the device clear of the catch-up drops them
  TimeoutOverride keep(port);
  try {
    for (int i = 0; i < replies; ++i) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      port.SetTimeoutMs(static_cast<uint32_t>(left));
      ReadWhole(port);
    }
  } catch (...) {
    // a reply that does not come is caught up with like any other
  }
}

}  // namespace instrument
