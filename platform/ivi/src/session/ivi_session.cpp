// The IVI-C session table: handles counted up from 1 and never reused, each
// with its data pointer and error record, under one lock.
#include "ivi/ivi_session.h"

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
    return VI_SUCCESS;
  }

  ViStatus Dispose(ViSession session) {
    std::lock_guard lock(mutex_);
    return sessions_.erase(session) == 1 ? VI_SUCCESS : IVISESSION_ERROR_INVALID_SESSION_HANDLE;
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
  std::unordered_map<ViSession, Session> sessions_;
  ViSession lastIssued_ = 0;
};

SessionTable& Table() {
  static SessionTable table;
  return table;
}

}  // namespace

extern "C" {

ViStatus IviSession_New(ViSession* session) {
  if (session == nullptr) return IVISESSION_ERROR_NULL_POINTER;
  return Table().New(session);
}

ViStatus IviSession_Dispose(ViSession session) { return Table().Dispose(session); }

ViStatus IviSession_SetDataPtr(ViSession session, void* data) {
  return Table().With(session, [&](Session& s) {
    s.data = data;
    return VI_SUCCESS;
  });
}

ViStatus IviSession_GetDataPtr(ViSession session, void** data) {
  if (data == nullptr) return IVISESSION_ERROR_NULL_POINTER;
  return Table().With(session, [&](Session& s) {
    *data = s.data;
    return VI_SUCCESS;
  });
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
