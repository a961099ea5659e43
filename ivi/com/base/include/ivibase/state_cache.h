#pragma once
// Cached instrument state shared by every driver object and process that
// drives one resource: each value lives in its own 40-byte shared block named
// "<resource>::<channel>::<attribute>". The blocks of one resource share one
// segment (a table of blocks found by that name), so a process holds one
// descriptor and one mapping per resource, not one per value. A write of the
// value already cached is skipped by the caller, a read is answered from the
// block.
//
// Block layout (little-endian, zero when first created):
//   0  2  value type: 0 none, 3 32-bit integer, 5 double, 8 text
//   2  2  reserved, zero
//   4  4  sequence: odd while a writer changes the block, even when it stands
//   8  4  integer (type 3) | 8 double (type 5) | 32 text (type 8): UTF-16,
//         zero-terminated, at most 15 characters
// A cleared block has type 0 and a zero value field.
//
// Reads never make a system call nor take a lock; a write makes none unless
// another writer holds the block. A writer makes the sequence odd, changes
// type and value, and makes it even again (writers of one block take turns on
// it); a reader takes type and value between two equal even readings of the
// sequence, and tries again otherwise. So a reader in another process sees
// either the old or the new value, never a mix of both, of any type: a text
// replaced by another text, or an integer by a real and back, included.
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "com/types.h"
#include "os/shared_block_table.h"
#include "ivibase/named_collection.h"

namespace ivicom {

inline constexpr size_t kStateBlockSize = 40;
inline constexpr size_t kStateTextMax = 15;  // UTF-16 units the text field holds
inline constexpr size_t kStateTypeOffset = 0;
inline constexpr size_t kStateSequenceOffset = 4;
inline constexpr size_t kStateValueOffset = 8;
// The sequence lives in what were reserved bytes: the block keeps its size,
// and the value field its place and its room for 15 UTF-16 units.
static_assert(kStateSequenceOffset + sizeof(uint32_t) <= kStateValueOffset);
static_assert(kStateValueOffset + 2 * (kStateTextMax + 1) == kStateBlockSize && kStateBlockSize == 40);
// Blocks one resource's segment holds: every value of 36 nodes of 4 channels
// (six each) twice over, and the driver-wide ones.
inline constexpr uint32_t kStateBlocksPerResource = 2048;
using StateBlock = std::array<uint8_t, kStateBlockSize>;
static_assert(sizeof(StateBlock) == kStateBlockSize);
// How long the status cache keeps a status: a burst of state queries of one
// channel shares one status exchange, and the status stays fresh.
inline constexpr std::chrono::milliseconds kStatusCacheLifetime{100};

// A value that finds no room: the file system of the state root is full, or
// the resource's segment holds as many values as it can. The error's text
// says which. Driver-specific codes 0x80044001 and 0x80044002 already carry
// texts of their own at the C surface, so this one stands apart from them.
inline constexpr HRESULT E_STATE_NO_ROOM = static_cast<HRESULT>(0x80044010);

enum class StateType : uint16_t { None = 0, Int = 3, Real = 5, Text = 8 };

namespace detail {
template <class T>
constexpr T LittleEndian(T value) {
  if constexpr (std::endian::native == std::endian::little) {
    return value;
  } else if constexpr (sizeof(T) == 8) {
    return static_cast<T>(__builtin_bswap64(value));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(__builtin_bswap32(value));
  } else {
    return static_cast<T>(__builtin_bswap16(value));
  }
}
// Blocks are shared between processes: their fields must be atomic without a lock.
static_assert(std::atomic_ref<uint16_t>::is_always_lock_free && std::atomic_ref<uint32_t>::is_always_lock_free &&
              std::atomic_ref<uint64_t>::is_always_lock_free);
}  // namespace detail

// One cached attribute. The hit path (a get, or a set of the value already
// held) is inline and makes no call at all for a plain cache; a timed cache
// takes its lock around it.
class CStateCache {
 public:
  // Creates the block of (resource, channel, attribute) or opens the one that
  // exists. A block that cannot be had throws what ran out:
  // E_IVI_TOO_MANY_OPEN_FILES (descriptors), E_STATE_NO_ROOM with a text
  // (no space on the file system, the resource's segment full, or open in
  // as many processes as it can be),
  // E_IVI_OUT_OF_MEMORY (memory); anything else is E_IVI_CANNOT_OPEN_FILE,
  // whose text names the segment's file and why (a link or a FIFO in its
  // place, which is left as it is).
  CStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName = {});
  // The same in `blocks`, the segment OpenBlocks gave for `resourceDescriptor`:
  // many caches of one resource made on one open segment.
  CStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName,
              const std::shared_ptr<os::SharedBlockTable>& blocks);
  virtual ~CStateCache();
  CStateCache(const CStateCache&) = delete;
  CStateCache& operator=(const CStateCache&) = delete;

  // The segment of `resourceDescriptor`'s blocks, never null; throws as the
  // constructor does.
  static std::shared_ptr<os::SharedBlockTable> OpenBlocks(std::string_view resourceDescriptor);

  // "<resource>::<channel>::<attribute>": the text that names the block.
  static std::string BlockKey(std::string_view resourceDescriptor, std::string_view channelName,
                              std::string_view attributeName);

  const std::string& Name() const { return attributeName_; }
  const std::string& BlockName() const { return blockName_; }

  void Clear() {
    Guard guard(guard_);
    ClearBlock();
  }
  bool IsValid() const { return Type() != StateType::None; }
  int32_t GetInt(bool& isInt) { return guard_ ? GuardedGetInt(isInt) : ReadInt(isInt); }
  // A quiet NaN when the value is not a double.
  double GetReal(bool& isReal) { return guard_ ? GuardedGetReal(isReal) : ReadReal(isReal); }
  std::string GetString(bool& isText);  // UTF-8
  bool IsEqualString(std::string_view text) const;
  bool IsEqualReal(double value) const {
    const auto [type, payload] = Read();
    return type == StateType::Real && std::bit_cast<double>(payload) == value;
  }
  bool IsEqualInt(int32_t value) const {
    const auto [type, payload] = Read();
    return type == StateType::Int && static_cast<int32_t>(static_cast<uint32_t>(payload)) == value;
  }
  bool IsEqualVariant(const StateBlock& block) const;
  // Each returns false (and stores nothing) when the cached value is equal.
  // A text longer than 15 UTF-16 units, or not UTF-8, is E_IVI_INVALID_VALUE:
  // it is refused, never cut.
  bool SetString(std::string_view text);
  bool SetReal(double value) { return guard_ ? GuardedSetReal(value) : StoreReal(value); }
  bool SetInt(int32_t value) { return guard_ ? GuardedSetInt(value) : StoreInt(value); }
  bool SetVariant(const StateBlock& block);
  // Hold the value steady across a read and its use (timed caches).
  void Lock() {
    if (guard_) guard_->lock();
  }
  void Unlock() {
    if (guard_) guard_->unlock();
  }

  // A copy of the block as it stands.
  StateBlock Snapshot() const;

 protected:
  // A cache with a lock: every operation runs under it, and every store
  // calls BeforeStore first.
  void SetGuard(std::recursive_mutex* guard) { guard_ = guard; }
  virtual void BeforeStore() {}
  void ClearBlock();

 private:
  // Holds the guard, if any, for one operation; `storing` runs BeforeStore.
  class Guard {
   public:
    explicit Guard(std::recursive_mutex* mutex, CStateCache* storing = nullptr) : mutex_(mutex) {
      if (!mutex_) return;
      mutex_->lock();
      if (storing) {
        try {
          storing->BeforeStore();
        } catch (...) {
          mutex_->unlock();
          throw;
        }
      }
    }
    ~Guard() {
      if (mutex_) mutex_->unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::recursive_mutex* mutex_;
  };

  std::atomic_ref<uint16_t> TypeField() const {
    return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(block_ + kStateTypeOffset));
  }
  std::atomic_ref<uint32_t> SequenceField() const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block_ + kStateSequenceOffset));
  }
  // The 8-byte word `index` of the block (1 is the number, 1-4 the text).
  std::atomic_ref<uint64_t> Word(size_t index) const {
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(block_ + 8 * index));
  }
  StateType Type() const {
    return static_cast<StateType>(detail::LittleEndian(TypeField().load(std::memory_order_acquire)));
  }
  // Type and number as one pair, taken between two equal even readings of
  // the sequence; the hit path is one try.
  std::pair<StateType, uint64_t> Read() const {
    const uint32_t before = SequenceField().load(std::memory_order_acquire);
    const uint16_t type = TypeField().load(std::memory_order_relaxed);
    const uint64_t payload = Word(1).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((detail::LittleEndian(before) & 1) != 0 || SequenceField().load(std::memory_order_relaxed) != before)
      return ReadAgain();
    return {static_cast<StateType>(detail::LittleEndian(type)), detail::LittleEndian(payload)};
  }
  // Read while a writer is at work: tries again a bounded number of times,
  // then reads as no value (a writer stopped or killed inside the block).
  std::pair<StateType, uint64_t> ReadAgain() const;
  // Makes the sequence odd for this writer; what it returns goes to EndWrite.
  uint32_t BeginWrite();
  void EndWrite(uint32_t held);
  void Publish(StateType type, uint64_t payload);
  void StoreBlock(uint16_t type, const uint8_t* valueField);

  int32_t ReadInt(bool& isInt) const {
    const auto [type, payload] = Read();
    isInt = type == StateType::Int;
    return isInt ? static_cast<int32_t>(static_cast<uint32_t>(payload)) : 0;
  }
  double ReadReal(bool& isReal) const {
    const auto [type, payload] = Read();
    isReal = type == StateType::Real;
    return isReal ? std::bit_cast<double>(payload) : std::numeric_limits<double>::quiet_NaN();
  }
  bool StoreReal(double value) {
    if (IsEqualReal(value)) return false;
    Publish(StateType::Real, std::bit_cast<uint64_t>(value));
    return true;
  }
  bool StoreInt(int32_t value) {
    if (IsEqualInt(value)) return false;
    Publish(StateType::Int, static_cast<uint32_t>(value));
    return true;
  }
  // The same under the guard, out of line: only timed caches take them.
  int32_t GuardedGetInt(bool& isInt);
  double GuardedGetReal(bool& isReal);
  bool GuardedSetReal(double value);
  bool GuardedSetInt(int32_t value);

  std::string attributeName_;
  std::string blockName_;
  os::SharedBlockTable::Block memory_;
  uint8_t* block_ = nullptr;
  std::recursive_mutex* guard_ = nullptr;
};

// A cache whose value is forgotten `lifetime` after the first store that
// found no expiry pending; stores in between do not prolong it. Every
// operation runs under its lock, which the expiry thread takes to clear.
class CTimeredStateCache : public CStateCache {
 public:
  CTimeredStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName,
                     std::chrono::milliseconds lifetime);
  CTimeredStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName,
                     std::chrono::milliseconds lifetime, const std::shared_ptr<os::SharedBlockTable>& blocks);
  // A pending expiry clears the block now (the value must not outlive its
  // lifetime for the other processes) and its thread is joined.
  ~CTimeredStateCache() override;

  std::chrono::milliseconds Lifetime() const { return lifetime_; }

 private:
  void BeforeStore() override;  // starts the expiry; called under the lock
  void Expire();

  const std::chrono::milliseconds lifetime_;
  std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  std::thread expiry_;
  bool pending_ = false;
  bool stopping_ = false;
};

class CStateCacheList : public CNamedCollection<CStateCache> {
 public:
  // Clear on every item in index order.
  void InvalidateAll() {
    for (const auto& cache : *this) cache->Clear();
  }
};

}  // namespace ivicom
