#include "os/shared_block_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "shared_object.h"
#include "state_roots.h"

namespace os {
namespace {

// The segment: a header, an index of `capacity` entries of
//   state (4) | hash (4)
// (rounded up to 64 bytes), then `capacity` slots of
//   block (blockSize rounded up to 8) | holders (8) | key length (2) | key (kKeyBytes)
// each rounded up to 8 bytes: an open-addressing table by the key's hash,
// whose probes read the compact index and only a matching slot's key.
// Slots are found, taken and given up under the header's mutex; a block's
// contents are its users' own.
//
// Each process that has the segment open takes one of kProcesses entries and
// holds a record lock on that entry's byte of the segment file while it has
// the segment open; a slot's holders are a bit mask of entries. The locks end
// with their process, so the bits of a killed process are found dead (by the
// next process that meets them, or takes its entry) and cleared: a block that
// only killed processes held starts from zero for its next user. Taking and
// giving up a block makes no system call unless another process holds it.
struct Header {
  pthread_mutex_t mutex;  // robust: a process killed inside leaves it usable
  uint32_t blockSize;
  uint32_t capacity;
};
constexpr size_t kHeaderBytes = (sizeof(Header) + 63) / 64 * 64;

// The segment's kind carries its layout's version: a process of an earlier
// layout never maps this one, nor this one the other.
constexpr std::string_view kKind = "blocks2";

constexpr size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

constexpr size_t IndexBytes(uint32_t capacity) { return (size_t{capacity} * 8 + 63) / 64 * 64; }

size_t SlotSizeFor(size_t blockSize) { return RoundUp8(RoundUp8(blockSize) + 10 + SharedBlockTable::kKeyBytes); }

// The key as a slot keeps it: a long one cut, and completed by a hash of the whole.
std::string StoredKey(std::string_view key) {
  if (key.size() <= SharedBlockTable::kKeyBytes) return std::string(key);
  const std::string tail = detail::HashSuffix(key);
  return std::string(key.substr(0, SharedBlockTable::kKeyBytes - tail.size())).append(tail);
}

// The slot hash of a key, eight bytes at a time: every take of a block hashes
// its key.
uint32_t KeyHash(std::string_view key) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash);
}

// The process's id, kept: asked for on every open and release.
pid_t CurrentPid() {
  static std::atomic<pid_t> pid = [] {
    ::pthread_atfork(nullptr, nullptr, [] { pid.store(::getpid()); });
    return ::getpid();
  }();
  return pid.load(std::memory_order_relaxed);
}

bool InitHeader(void* payload, size_t blockSize, uint32_t capacity) {
  auto* header = static_cast<Header*>(payload);
  header->blockSize = static_cast<uint32_t>(blockSize);
  header->capacity = capacity;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(&header->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

}  // namespace

std::shared_ptr<SharedBlockTable> SharedBlockTable::Open(std::string_view name, size_t blockSize, uint32_t capacity,
                                                         std::error_code& error, std::string* why) {
  error.clear();
  if (why) why->clear();
  if (blockSize == 0 || blockSize > 0xFFFF || capacity == 0) {
    error.assign(EINVAL, std::generic_category());
    return nullptr;
  }
  // One open segment per name, root and process: a forked child opens its own,
  // since the descriptor it inherited shares its parent's record locks.
  static std::mutex openMutex;
  static std::map<std::string, std::weak_ptr<SharedBlockTable>> open;
  static std::string registryKey;  // guarded by openMutex; kept, so that finding an open segment allocates nothing
  const auto roots = detail::CurrentStateRoots();
  std::lock_guard lock(openMutex);
  registryKey.assign(roots->objects.native()).push_back('\0');
  registryKey.append(name);
  if (const auto found = open.find(registryKey); found != open.end()) {
    if (auto table = found->second.lock(); table && table->object_->OpenerPid() == CurrentPid()) {
      if (table->blockSize_ == blockSize && table->capacity_ == capacity) return table;
      error.assign(EPROTO, std::generic_category());
      return nullptr;
    }
  }
  std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });

  const size_t slotSize = SlotSizeFor(blockSize);
  const size_t size = kHeaderBytes + IndexBytes(capacity) + slotSize * capacity;
  auto object = detail::SharedObject::Open(
      kKind, name, size, [&](void* payload) { return InitHeader(payload, blockSize, capacity); }, error, why);
  if (!object) return nullptr;
  const auto* header = static_cast<const Header*>(object->Payload());
  if (header->blockSize != blockSize || header->capacity != capacity) {
    error.assign(EPROTO, std::generic_category());
    return nullptr;
  }
  std::shared_ptr<SharedBlockTable> table(new SharedBlockTable());
  table->object_ = std::move(object);
  table->blockSize_ = blockSize;
  table->capacity_ = capacity;
  table->slotSize_ = slotSize;
  table->handles_ = std::make_unique<std::atomic<uint32_t>[]>(capacity);
  // An entry nobody has: free, or left by a process that ended.
  for (uint32_t e = 0; e < kProcesses && table->entry_ == kProcesses; ++e)
    if (table->LockByte(e, F_WRLCK)) table->entry_ = e;
  if (table->entry_ == kProcesses) {
    error.assign(EUSERS, std::generic_category());
    return nullptr;
  }
  if (!table->LockSegment(error)) return nullptr;
  table->ClearHolder(table->entry_);
  table->UnlockSegment();
  open[registryKey] = table;
  return table;
}

SharedBlockTable::~SharedBlockTable() = default;

unsigned char* SharedBlockTable::Slot(uint32_t slot) const {
  return static_cast<unsigned char*>(object_->Payload()) + kHeaderBytes + IndexBytes(capacity_) + slotSize_ * slot;
}

struct SharedBlockTable::SlotFields {
  uint64_t* holders;
  uint32_t* used;
  uint32_t* hash;
  uint16_t* keyLength;
  char* key;
};

SharedBlockTable::SlotFields SharedBlockTable::Fields(uint32_t slot) const {
  unsigned char* entry = static_cast<unsigned char*>(object_->Payload()) + kHeaderBytes + size_t{slot} * 8;
  unsigned char* meta = Slot(slot) + RoundUp8(blockSize_);
  return {reinterpret_cast<uint64_t*>(meta), reinterpret_cast<uint32_t*>(entry),
          reinterpret_cast<uint32_t*>(entry + 4), reinterpret_cast<uint16_t*>(meta + 8),
          reinterpret_cast<char*>(meta + 10)};
}

bool SharedBlockTable::LockSegment(std::error_code& error) {
  auto* mutex = &static_cast<Header*>(object_->Payload())->mutex;
  int result = pthread_mutex_lock(mutex);
  // Its holder was killed: every change to the table is whole once its slot
  // is marked used (or unused), so the table is sound as it stands.
  if (result == EOWNERDEAD) result = pthread_mutex_consistent(mutex);
  if (result != 0) error.assign(result, std::generic_category());
  return result == 0;
}

void SharedBlockTable::UnlockSegment() { pthread_mutex_unlock(&static_cast<Header*>(object_->Payload())->mutex); }

bool SharedBlockTable::LockByte(uint32_t entry, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = detail::SharedObject::kReservedLockBytes + off_t(entry);
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(object_->Fd(), F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True unless the entry's record lock is gone with its process.
bool SharedBlockTable::EntryAlive(uint32_t entry) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = detail::SharedObject::kReservedLockBytes + off_t(entry);
  lock.l_len = 1;
  return ::fcntl(object_->Fd(), F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Takes the bits of `entry` off every slot (under the segment's mutex); a
// slot nobody holds any more is freed.
void SharedBlockTable::ClearHolder(uint32_t entry) {
  const uint64_t bit = uint64_t{1} << entry;
  for (uint32_t i = 0; i < capacity_; ++i) {
    const SlotFields fields = Fields(i);
    if (State(i) != kUsed || (*fields.holders & bit) == 0) continue;
    *fields.holders &= ~bit;
    if (*fields.holders == 0) Free(i);
  }
}

// Clears the bits of every process among `holders` that has ended; true when
// one had.
bool SharedBlockTable::ClearEnded(uint64_t holders) {
  bool cleared = false;
  for (uint32_t e = 0; e < kProcesses; ++e) {
    if (e == entry_ || (holders & (uint64_t{1} << e)) == 0 || EntryAlive(e)) continue;
    ClearHolder(e);
    cleared = true;
  }
  return cleared;
}

SharedBlockTable::Block SharedBlockTable::Hold(std::string_view key, std::error_code& error) {
  error.clear();
  std::string longKey;
  if (key.size() > kKeyBytes) key = longKey = StoredKey(key);
  const uint32_t hash = KeyHash(key);
  const uint64_t ours = uint64_t{1} << entry_;
  if (!LockSegment(error)) return {};
  uint32_t slot = Find(key, hash);
  if (slot != capacity_ && handles_[slot].load(std::memory_order_relaxed) == 0) {
    // Held by other processes only: if they have all ended, it starts afresh.
    if (ClearEnded(*Fields(slot).holders & ~ours)) slot = Find(key, hash);
  }
  if (slot == capacity_) {
    slot = Insert(key, hash);
    // Every slot taken: free those that only ended processes held.
    if (slot == capacity_ && ClearEnded(~ours)) slot = Insert(key, hash);
    if (slot == capacity_) {
      UnlockSegment();
      error.assign(ENOBUFS, std::generic_category());
      return {};
    }
  }
  *Fields(slot).holders |= ours;
  handles_[slot].fetch_add(1, std::memory_order_relaxed);
  UnlockSegment();
  return Block(shared_from_this(), slot, Slot(slot));
}

uint32_t SharedBlockTable::State(uint32_t slot) const {
  return std::atomic_ref<uint32_t>(*Fields(slot).used).load(std::memory_order_acquire);
}

// Open addressing from the key's hash: a key lies before the first empty slot
// of its probe, freed slots on the way are left as tombstones.
uint32_t SharedBlockTable::Find(std::string_view stored, uint32_t hash) const {
  for (uint32_t step = 0, i = hash % capacity_; step < capacity_; ++step, i = (i + 1) % capacity_) {
    const SlotFields fields = Fields(i);
    const uint32_t state = std::atomic_ref<uint32_t>(*fields.used).load(std::memory_order_acquire);
    if (state == kEmpty) break;
    if (state == kUsed && *fields.hash == hash && *fields.keyLength == stored.size() &&
        std::memcmp(fields.key, stored.data(), stored.size()) == 0)
      return i;
  }
  return capacity_;
}

// Takes the first slot that is not in use on the key's probe; the key was not found.
uint32_t SharedBlockTable::Insert(std::string_view stored, uint32_t hash) {
  for (uint32_t step = 0, i = hash % capacity_; step < capacity_; ++step, i = (i + 1) % capacity_) {
    if (State(i) == kUsed) continue;
    const SlotFields fields = Fields(i);
    std::memset(Slot(i), 0, blockSize_);
    *fields.holders = 0;
    *fields.hash = hash;
    *fields.keyLength = static_cast<uint16_t>(stored.size());
    std::memset(fields.key, 0, kKeyBytes);
    std::memcpy(fields.key, stored.data(), stored.size());
    std::atomic_ref<uint32_t>(*fields.used).store(kUsed, std::memory_order_release);
    return i;
  }
  return capacity_;
}

// Gives a slot up (under the segment's mutex): a tombstone, or empty when the
// next slot is empty, and so are the tombstones just before it.
void SharedBlockTable::Free(uint32_t slot) {
  std::memset(Slot(slot), 0, blockSize_);
  const uint32_t next = (slot + 1) % capacity_;
  std::atomic_ref<uint32_t>(*Fields(slot).used)
      .store(State(next) == kEmpty ? kEmpty : kTombstone, std::memory_order_release);
  for (uint32_t i = slot; State(i) == kEmpty;) {
    i = (i + capacity_ - 1) % capacity_;
    if (i == slot || State(i) != kTombstone) break;
    std::atomic_ref<uint32_t>(*Fields(i).used).store(kEmpty, std::memory_order_release);
  }
}

void SharedBlockTable::Release(uint32_t slot) {
  // Another handle of this process still holds it: nothing changes in the segment.
  if (handles_[slot].fetch_sub(1, std::memory_order_relaxed) > 1) return;
  // A forked child's copy of its parent's handles is not the child's to give up.
  if (object_->OpenerPid() != CurrentPid()) return;
  std::error_code error;
  if (!LockSegment(error)) return;
  // Unless this process took the block again meanwhile, or took it and gave
  // it up again (another thread's release may have come first).
  const uint64_t ours = uint64_t{1} << entry_;
  uint64_t& holders = *Fields(slot).holders;
  if (handles_[slot].load(std::memory_order_relaxed) == 0 && State(slot) == kUsed && (holders & ours) != 0) {
    holders &= ~ours;
    // The last holder anywhere: the slot is free for any key.
    if (holders == 0) Free(slot);
  }
  UnlockSegment();
}

SharedBlockTable::Block::~Block() {
  if (data_) table_->Release(slot_);
}

SharedBlockTable::Block& SharedBlockTable::Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    if (data_) table_->Release(slot_);
    table_ = std::move(other.table_);
    slot_ = other.slot_;
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

}  // namespace os
