#include "instrument_state/line_sync.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "instrument_mutex/gpib_mutex.h"
#include "line_record.h"
#include "os/ascii_case.h"
#include "os/shared_memory.h"

namespace instrument {

bool LineSync::IsIdentityReply(std::string_view reply) {
  return !reply.starts_with("ERR") && std::count(reply.begin(), reply.end(), ',') >= 3;
}

int LineSync::QueriesIn(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '?')); }

int LineSync::IdentityQueriesIn(std::string_view text) {
  const std::string upper = os::AsciiUpper(text);
  int count = 0;
  for (size_t at = upper.find("IDN?"); at != std::string::npos; at = upper.find("IDN?", at + 4)) ++count;
  return count;
}

LineSync::LineSync() : own_(std::make_unique<SyncState>()), sync_(own_.get()) {}
LineSync::~LineSync() { EndConnection(); }
LineSync::LineSync(LineSync&& other) noexcept
    : block_(std::move(other.block_)),
      own_(std::move(other.own_)),
      sync_(other.sync_),
      deaths_(other.deaths_),
      connection_(std::exchange(other.connection_, false)),
      tookStray_(other.tookStray_) {}
LineSync& LineSync::operator=(LineSync&& other) noexcept {
  if (this != &other) {
    EndConnection();
    block_ = std::move(other.block_);
    own_ = std::move(other.own_);
    sync_ = other.sync_;
    deaths_ = other.deaths_;
    connection_ = std::exchange(other.connection_, false);
    tookStray_ = other.tookStray_;
  }
  return *this;
}

LineSync LineSync::ForLine(std::string_view key, bool ownStream) {
  LineSync sync;
  std::error_code error;
  std::shared_ptr<os::SharedMemory> block = detail::OpenLineRecord(key, error);
  if (!block) {
    std::fprintf(stderr, "Cannot share the line state of \"%.*s\": %s. This client keeps its own.\n",
                 static_cast<int>(key.size()), key.data(), error.message().c_str());
    return sync;
  }
  detail::LineRecord& record = detail::RecordIn(*block);
  if (ownStream) {
    std::atomic_ref<int32_t>(record.connections).fetch_add(1);
    sync.connection_ = true;
  } else {
    sync.sync_ = &record.sync;
    sync.deaths_ = GpibMutex().OwnerDeathsWord();
    sync.own_.reset();
  }
  sync.block_ = std::move(block);
  return sync;
}

bool LineSync::Failed() const {
  const SyncState& s = *sync_;
  if (s.outOfStep != 0) return true;
  return deaths_ != nullptr && s.ownerDeaths != DeathsNow();
}

void LineSync::MarkOutOfStep() {
  if (tookStray_) sync_->stray = 0;
  tookStray_ = false;
  sync_->outOfStep = 1;
}

void LineSync::MarkInStep() {
  SyncState& s = *sync_;
  s.outOfStep = 0;
  s.unanswered = 0;
  s.stray = 0;
  s.owed = 0;
  s.lastAttemptSilent = 0;
  NoteInStep();
}

void LineSync::NoteInStep() {
  if (deaths_ != nullptr) sync_->ownerDeaths = DeathsNow();
}

void LineSync::RawTextSent(std::string_view text) {
  const int identity = IdentityQueriesIn(text);
  sync_->unanswered += identity;
  sync_->owed += QueriesIn(text) - identity;
}

void LineSync::RawReplyTaken(std::string_view reply) {
  SyncState& s = *sync_;
  if (IsIdentityReply(reply) && s.unanswered > 0)
    --s.unanswered;
  else if (s.owed > 0)
    --s.owed;
}

int LineSync::Connections() const {
  if (!block_) return 1;
  return std::max(1, static_cast<int>(std::atomic_ref<int32_t>(detail::RecordIn(*block_).connections).load()));
}

void LineSync::EndConnection() {
  if (!connection_) return;
  connection_ = false;
  if (block_) std::atomic_ref<int32_t>(detail::RecordIn(*block_).connections).fetch_sub(1);
}

void LineSync::IdentityReplyRead(std::string_view reply) {
  SyncState& s = *sync_;
  if (!IsIdentityReply(reply)) {
    s.outOfStep = 1;
    s.lastAttemptSilent = 0;
  } else if (s.unanswered > 0) {
    --s.unanswered;
  }
}

void LineSync::IdentityReplyMissing() {
  if (tookStray_) sync_->stray = 0;
  tookStray_ = false;
  // Nothing came: the controller may have lost the query, so the next
  // catch-up sends one of its own.
  sync_->outOfStep = 1;
  sync_->lastAttemptSilent = 1;
}

bool LineSync::TakeStrayOwed(std::string_view reply) {
  SyncState& s = *sync_;
  tookStray_ = !Failed() && IsIdentityReply(reply);
  if (tookStray_) --s.stray;
  return tookStray_;
}

}  // namespace instrument
