// The IVI-C session table: handles counted up from 1 and never reused, each
// with its data pointer and error record, under one lock. The data pointer is
// also read without the lock, through an index that every call of a driver
// passes (see DataIndex): that read is a handful of loads, with no call, no
// guard of a function-local static and no lock on its way.
#include "ivi/ivi_session.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

struct ErrorRecord {
  ViStatus code = VI_SUCCESS;
  std::string description;
};

struct Session {
  void* data = nullptr;
  ErrorRecord error;
};

// The highest handle handed out; handles stay positive as signed 32-bit values,
// since callers treat 0 and below as invalid.
constexpr ViSession kLastHandle = static_cast<ViSession>(std::numeric_limits<int32_t>::max());

// The error record of session 0: one per thread (one object, not one per caller).
ErrorRecord& ThreadError() {
  thread_local ErrorRecord error;
  return error;
}

// The data pointers of the live handles for readers that take no lock: a
// fixed array of entries, a handle in the entry its value selects. An entry
// belongs to one handle at a time (handles are issued in increasing order, so
// two live handles rarely share one); a handle without an entry, and every
// read that meets a change under way, is answered from the table under its
// lock. Each entry carries a sequence count that a writer makes odd while it
// changes the entry, so a reader that sees the same even count before and
// after never takes one handle's pointer for another's. Entries are never
// freed, so a reader never touches freed memory whatever it races with.
// Writers hold the table's lock.
class DataIndex {
 public:
  constexpr DataIndex() = default;

  // The handle's data pointer, when its entry holds it and nothing changed it meanwhile.
  [[gnu::always_inline]] bool Find(ViSession session, void** data) const {
    if (session == VI_NULL) return false;  // the mark of a free entry
    const Entry& entry = At(session);
    const uint32_t before = entry.sequence.load(std::memory_order_acquire);
    if (before & 1u) return false;
    const ViSession holder = entry.session.load(std::memory_order_relaxed);
    void* const found = entry.data.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (entry.sequence.load(std::memory_order_relaxed) != before || holder != session) return false;
    *data = found;
    return true;
  }

  // Keeps the handle's data pointer, unless another live handle holds its entry.
  void Put(ViSession session, void* data) {
    Entry& entry = At(session);
    const ViSession holder = entry.session.load(std::memory_order_relaxed);
    if (holder == VI_NULL || holder == session) Write(entry, session, data);
  }

  // Frees the handle's entry.
  void Remove(ViSession session) {
    Entry& entry = At(session);
    if (entry.session.load(std::memory_order_relaxed) == session) Write(entry, VI_NULL, nullptr);
  }

 private:
  struct Entry {
    std::atomic<uint32_t> sequence{0};
    std::atomic<ViSession> session{VI_NULL};
    std::atomic<void*> data{nullptr};
  };
  static constexpr size_t kEntries = 1024;

  Entry& At(ViSession session) { return entries_[session % kEntries]; }
  const Entry& At(ViSession session) const { return entries_[session % kEntries]; }

  static void Write(Entry& entry, ViSession session, void* data) {
    const uint32_t sequence = entry.sequence.load(std::memory_order_relaxed);
    entry.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    entry.session.store(session, std::memory_order_relaxed);
    entry.data.store(data, std::memory_order_relaxed);
    entry.sequence.store(sequence + 2, std::memory_order_release);
  }

  std::array<Entry, kEntries> entries_{};
};

// Made before any code runs (no guard to test on a read), never destroyed.
constinit DataIndex dataIndex;

class SessionTable {
 public:
  ViStatus New(ViSession* session) {
    std::lock_guard lock(mutex_);
    if (lastIssued_ == kLastHandle) return IVISESSION_ERROR_SYS_RSRC_ALLOC;
    try {
      sessions_.emplace(lastIssued_ + 1, Session{});
    } catch (const std::bad_alloc&) {
      return IVISESSION_ERROR_SYS_RSRC_ALLOC;
    }
    *session = ++lastIssued_;
    dataIndex.Put(*session, nullptr);
    return VI_SUCCESS;
  }

  ViStatus Dispose(ViSession session) {
    std::lock_guard lock(mutex_);
    if (sessions_.erase(session) != 1) return IVISESSION_ERROR_INVALID_SESSION_HANDLE;
    dataIndex.Remove(session);
    return VI_SUCCESS;
  }

  ViStatus SetDataPtr(ViSession session, void* data) {
    return With(session, [&](Session& s) {
      s.data = data;
      dataIndex.Put(session, data);
      return VI_SUCCESS;
    });
  }

  // Under the lock: for a handle the index does not hold.
  ViStatus GetDataPtr(ViSession session, void** data) {
    return With(session, [&](Session& s) {
      *data = s.data;
      return VI_SUCCESS;
    });
  }

  // Runs `use` on the session's record under the table's lock.
  template <class F>
  ViStatus With(ViSession session, F use) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(session);
    if (found == sessions_.end()) return IVISESSION_ERROR_INVALID_SESSION_HANDLE;
    return use(found->second);
  }

  // As With, on the error record of a session, or of the calling thread for session 0.
  template <class F>
  ViStatus WithError(ViSession session, F use) {
    if (session == VI_NULL) return use(ThreadError());
    return With(session, [&](Session& s) { return use(s.error); });
  }

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::unordered_map<ViSession, Session> sessions_;
  ViSession lastIssued_ = 0;
  // dataIndex is written under mutex_ too, and read without it.
};

SessionTable& Table() {
  static SessionTable table;
  return table;
}

// The read of a handle the index does not hold: out of line, so that the
// read through the index stays a leaf without a frame.
[[gnu::noinline]] ViStatus GetDataPtrLocked(ViSession session, void** data) {
  return Table().GetDataPtr(session, data);
}

}  // namespace

extern "C" {

ViStatus IviSession_New(ViSession* session) {
  if (session == nullptr) return IVISESSION_ERROR_NULL_POINTER;
  return Table().New(session);
}

ViStatus IviSession_Dispose(ViSession session) { return Table().Dispose(session); }

ViStatus IviSession_SetDataPtr(ViSession session, void* data) { return Table().SetDataPtr(session, data); }

ViStatus IviSession_GetDataPtr(ViSession session, void** data) {
  if (data == nullptr) [[unlikely]] return IVISESSION_ERROR_NULL_POINTER;
  if (dataIndex.Find(session, data)) [[likely]] return VI_SUCCESS;
  return GetDataPtrLocked(session, data);
}

ViStatus IviSession_SetError(ViSession session, ViStatus code, ViConstString description) {
  return Table().WithError(session, [&](ErrorRecord& error) {
    try {
      error.description = description != nullptr ? description : "";
    } catch (const std::bad_alloc&) {
      error.description.clear();
    }
    error.code = code;
    return VI_SUCCESS;
  });
}

ViStatus IviSession_GetError(ViSession session, ViInt32 bufferSize, ViStatus* code, ViChar description[]) {
  return Table().WithError(session, [&](ErrorRecord& error) -> ViStatus {
    if (code != nullptr) *code = error.code;
    const size_t needed = error.description.size() + 1;
    if (bufferSize <= 0 || description == nullptr) return static_cast<ViStatus>(needed);
    const size_t room = static_cast<size_t>(bufferSize);
    const size_t copied = needed <= room ? error.description.size() : room - 1;
    std::memcpy(description, error.description.data(), copied);
    description[copied] = '\0';
    if (needed > room) return static_cast<ViStatus>(needed);
    error = ErrorRecord{};  // read whole: the error is consumed
    return VI_SUCCESS;
  });
}

ViStatus IviSession_ClearError(ViSession session) {
  return Table().WithError(session, [](ErrorRecord& error) {
    error = ErrorRecord{};
    return VI_SUCCESS;
  });
}

}  // extern "C"
