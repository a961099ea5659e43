#pragma once
// The record one line's clients share in named shared memory: the
// controller's node/channel selection, whether its replies are in step, whose
// raw reply is pending on it, its identity text and the live connections
// that reach it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include "instrument_state/line_sync.h"

namespace os {
class SharedMemory;
}

namespace instrument::detail {

inline constexpr int kConnectionSlots = 14;
inline constexpr int kIdentityChars = 160;

struct LineRecord {
  uint32_t selection;  // node in the low half, channel in the high half
  LineSync::SharedState sync;
  uint32_t identityLength;  // 0: no identity text read on the line yet
  // The session whose raw reply is pending on the line (process 0: none).
  int32_t rawProcess;
  uint32_t rawSession;
  int32_t rawReplies;    // replies its messages still await
  uint32_t reserved;
  int64_t rawDeadline;   // steady clock, in nanoseconds: the session's time-out after its last claim
  // Processes of the socket connections that reach the line (0: a free place).
  int32_t connections[kConnectionSlots];
  char identity[kIdentityChars];  // the line's identity reply, line end removed
};

// Opens (or creates, all zero but for the dead-owner count it starts from)
// the record of `key` (a SelectionKey). Null with `error` set when it cannot be had.
std::shared_ptr<os::SharedMemory> OpenLineRecord(std::string_view key, std::error_code& error);

LineRecord& RecordIn(const os::SharedMemory& block);

}  // namespace instrument::detail
