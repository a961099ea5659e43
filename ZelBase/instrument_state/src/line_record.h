#pragma once
// The record one line's clients share in named shared memory: the
// controller's node/channel selection, the connections that reach it and the
// catch-up state of its replies.
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include "instrument_state/line_sync.h"

namespace os {
class SharedMemory;
}

namespace instrument::detail {

struct LineRecord {
  uint32_t selection;    // node in the low half, channel in the high half
  int32_t connections;   // socket connections open to the line
  SyncState sync;
};

// Opens (or creates, all zero but for the dead-owner count it starts from)
// the record of `key` (a SelectionKey). Null with `error` set when it cannot be had.
std::shared_ptr<os::SharedMemory> OpenLineRecord(std::string_view key, std::error_code& error);

LineRecord& RecordIn(const os::SharedMemory& block);

}  // namespace instrument::detail
