#pragma once
// Many small blocks of memory shared by name between the processes of one user
// and state root, kept in one segment: a fixed table of slots, each found by a
// text key. A process holds one descriptor and one mapping per segment,
// however many blocks it uses.
//
// Each block lives as a named mapping of its own would: while some handle in
// some process holds it. The first handle after the last one was given up (or
// after every holder ended, killed or not) finds the block zeroed. A table with
// every slot held refuses a new key with ENOBUFS, and a segment that 64
// processes have open refuses the next with EUSERS. The segment's space on
// the file system is reserved when it is made, so a full file system is
// ENOSPC there, never a fault later.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "os/export.h"

namespace os {
namespace detail {
class SharedObject;
}

class OS_API SharedBlockTable : public std::enable_shared_from_this<SharedBlockTable> {
 public:
  // Keys longer than this are kept as their start and a hash of the whole key.
  static constexpr size_t kKeyBytes = 88;

  // One held block; gives it up when destroyed. An empty one holds nothing.
  class OS_API Block {
   public:
    Block() = default;
    ~Block();
    Block(Block&& other) noexcept
        : table_(std::move(other.table_)), slot_(other.slot_), data_(std::exchange(other.data_, nullptr)) {}
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    // `blockSize` bytes, 8-byte aligned.
    void* Data() const { return data_; }

   private:
    friend class SharedBlockTable;
    Block(std::shared_ptr<SharedBlockTable> table, uint32_t slot, void* data)
        : table_(std::move(table)), slot_(slot), data_(data) {}
    std::shared_ptr<SharedBlockTable> table_;
    uint32_t slot_ = 0;
    void* data_ = nullptr;
  };

  // Opens (or creates) the segment `name` with `capacity` blocks of
  // `blockSize` bytes. Every caller in one process shares one open segment.
  // A segment made with other sizes is EPROTO. Any text may be a name.
  // Something else in the segment file's place is refused as it stands, never
  // followed or removed: ELOOP for a symbolic link, EINVAL for anything else
  // that is no regular file (a FIFO, a folder). On failure `why`, when given,
  // names the file (full path) and says why, as "<path> is a FIFO, not a
  // regular file", "<path> is a symbolic link" or "<path>: <system's text>";
  // it stays empty when the failure lies beyond the opened file (EUSERS, a
  // segment of other sizes, its mutex).
  static std::shared_ptr<SharedBlockTable> Open(std::string_view name, size_t blockSize, uint32_t capacity,
                                                std::error_code& error, std::string* why = nullptr);
  ~SharedBlockTable();
  SharedBlockTable(const SharedBlockTable&) = delete;
  SharedBlockTable& operator=(const SharedBlockTable&) = delete;

  // The block of `key`, held until the handle is destroyed; an empty block,
  // with `error` set, when it cannot be had. Any text may be a key.
  Block Hold(std::string_view key, std::error_code& error);

  uint32_t Capacity() const { return capacity_; }

 private:
  SharedBlockTable() = default;
  static constexpr uint32_t kEmpty = 0, kUsed = 1, kTombstone = 2;
  static constexpr uint32_t kProcesses = 64;  // processes that can have one segment open at once
  void Release(uint32_t slot);
  uint32_t State(uint32_t slot) const;
  uint32_t Find(std::string_view stored, uint32_t hash) const;
  uint32_t Insert(std::string_view stored, uint32_t hash);
  void Free(uint32_t slot);
  unsigned char* Slot(uint32_t slot) const;
  struct SlotFields;
  SlotFields Fields(uint32_t slot) const;
  bool LockSegment(std::error_code& error);
  void UnlockSegment();
  bool LockByte(uint32_t entry, short type);
  bool EntryAlive(uint32_t entry);
  void ClearHolder(uint32_t entry);
  bool ClearEnded(uint64_t holders);

  std::unique_ptr<detail::SharedObject> object_;
  size_t blockSize_ = 0;
  uint32_t capacity_ = 0;
  size_t slotSize_ = 0;
  uint32_t entry_ = kProcesses;                        // this process's entry
  // Handles per slot in this process: taken under the segment's mutex (which
  // also keeps this process's other threads out); the last one is given up
  // under it too.
  std::unique_ptr<std::atomic<uint32_t>[]> handles_;
};

}  // namespace os
