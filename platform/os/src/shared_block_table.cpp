#include "os/shared_block_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "os/state_root.h"
#include "shared_object.h"

namespace os {
namespace {

// The segment: a header, then `capacity` slots of
//   block (blockSize rounded up to 8) | used (4) | hash (4) | key length (2) | key (kKeyBytes)
// each rounded up to 8 bytes. Slots are found, taken and given up under the
// header's mutex; a block's contents are its users' own.
//
// Who holds a slot is told by record locks on the segment file, one byte per
// slot: each process that holds a slot keeps a read lock on its byte. The
// locks end with their process, so a slot whose holders were killed is found
// unheld and starts from zero for its next user.
struct Header {
  pthread_mutex_t mutex;  // robust: a process killed inside leaves it usable
  uint32_t blockSize;
  uint32_t capacity;
};
constexpr size_t kHeaderBytes = (sizeof(Header) + 63) / 64 * 64;

constexpr size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

struct SlotFields {
  uint32_t* used;
  uint32_t* hash;
  uint16_t* keyLength;
  char* key;
};

SlotFields FieldsOf(unsigned char* slot, size_t blockSize) {
  unsigned char* meta = slot + RoundUp8(blockSize);
  return {reinterpret_cast<uint32_t*>(meta), reinterpret_cast<uint32_t*>(meta + 4),
          reinterpret_cast<uint16_t*>(meta + 8), reinterpret_cast<char*>(meta + 10)};
}

size_t SlotSizeFor(size_t blockSize) { return RoundUp8(RoundUp8(blockSize) + 10 + SharedBlockTable::kKeyBytes); }

uint64_t Fnv1a64(std::string_view text, uint64_t seed) {
  uint64_t hash = seed;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The key as a slot keeps it: a long one cut, and completed by a hash of the whole.
std::string StoredKey(std::string_view key) {
  if (key.size() <= SharedBlockTable::kKeyBytes) return std::string(key);
  char hash[40];
  std::snprintf(hash, sizeof hash, "~%016llx%016llx", static_cast<unsigned long long>(Fnv1a64(key, 14695981039346656037ull)),
                static_cast<unsigned long long>(Fnv1a64(key, 0x9E3779B97F4A7C15ull)));
  const std::string_view tail(hash);
  return std::string(key.substr(0, SharedBlockTable::kKeyBytes - tail.size())).append(tail);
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
                                                         std::error_code& error) {
  error.clear();
  if (blockSize == 0 || blockSize > 0xFFFF || capacity == 0) {
    error.assign(EINVAL, std::generic_category());
    return nullptr;
  }
  // One open segment per name, root and process: a forked child opens its own,
  // since the descriptor it inherited shares its parent's record locks.
  static std::mutex openMutex;
  static std::map<std::string, std::weak_ptr<SharedBlockTable>> open;
  std::string registryKey = NamedObjectFolder().string();
  registryKey.push_back('\0');
  registryKey.append(name);
  std::lock_guard lock(openMutex);
  if (auto table = open[registryKey].lock(); table && table->object_->OpenerPid() == ::getpid()) {
    if (table->blockSize_ == blockSize && table->capacity_ == capacity) return table;
    error.assign(EPROTO, std::generic_category());
    return nullptr;
  }
  std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });

  const size_t slotSize = SlotSizeFor(blockSize);
  const size_t size = kHeaderBytes + slotSize * capacity;
  auto object = detail::SharedObject::Open(
      "blocks", name, size, [&](void* payload) { return InitHeader(payload, blockSize, capacity); }, error);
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
  table->handles_.assign(capacity, 0);
  open[registryKey] = table;
  return table;
}

SharedBlockTable::~SharedBlockTable() = default;

unsigned char* SharedBlockTable::Slot(uint32_t slot) const {
  return static_cast<unsigned char*>(object_->Payload()) + kHeaderBytes + slotSize_ * slot;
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

bool SharedBlockTable::LockSlot(uint32_t slot, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = detail::SharedObject::kReservedLockBytes + off_t(slot);
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(object_->Fd(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::unique_ptr<SharedBlockTable::Block> SharedBlockTable::Acquire(std::string_view key, std::error_code& error) {
  error.clear();
  std::string stored = StoredKey(key);
  const auto hash = static_cast<uint32_t>(Fnv1a64(stored, 14695981039346656037ull));
  std::lock_guard lock(mutex_);
  if (auto it = held_.find(stored); it != held_.end()) {
    ++handles_[it->second];
    return std::unique_ptr<Block>(new Block(shared_from_this(), it->second, std::move(stored), Slot(it->second)));
  }
  if (!LockSegment(error)) return nullptr;
  uint32_t found = capacity_, unused = capacity_;
  for (uint32_t i = 0; i < capacity_; ++i) {
    const SlotFields fields = FieldsOf(Slot(i), blockSize_);
    if (std::atomic_ref<uint32_t>(*fields.used).load(std::memory_order_acquire) == 0) {
      if (unused == capacity_) unused = i;
    } else if (*fields.hash == hash && *fields.keyLength == stored.size() &&
               std::memcmp(fields.key, stored.data(), stored.size()) == 0) {
      found = i;
      break;
    }
  }
  uint32_t slot = found;
  if (found == capacity_) {
    slot = unused;
    // No slot unused: take one whose holders all ended without giving it up.
    for (uint32_t i = 0; slot == capacity_ && i < capacity_; ++i)
      if (handles_[i] == 0 && LockSlot(i, F_WRLCK, false)) slot = i;
    if (slot == capacity_) {
      UnlockSegment();
      error.assign(ENOBUFS, std::generic_category());
      return nullptr;
    }
    const SlotFields fields = FieldsOf(Slot(slot), blockSize_);
    std::atomic_ref<uint32_t>(*fields.used).store(0, std::memory_order_release);
    std::memset(Slot(slot), 0, blockSize_);
    *fields.hash = hash;
    *fields.keyLength = static_cast<uint16_t>(stored.size());
    std::memset(fields.key, 0, kKeyBytes);
    std::memcpy(fields.key, stored.data(), stored.size());
    std::atomic_ref<uint32_t>(*fields.used).store(1, std::memory_order_release);
  } else if (LockSlot(slot, F_WRLCK, false)) {
    // Nobody holds it: its last holders ended without giving it up.
    std::memset(Slot(slot), 0, blockSize_);
  }
  // Turns a write lock of ours into a read lock; the others only ever hold
  // read locks outside the segment's mutex, so this does not wait.
  if (!LockSlot(slot, F_RDLCK, false)) {
    error.assign(errno, std::generic_category());
    UnlockSegment();
    return nullptr;
  }
  UnlockSegment();
  held_.emplace(stored, slot);
  handles_[slot] = 1;
  return std::unique_ptr<Block>(new Block(shared_from_this(), slot, std::move(stored), Slot(slot)));
}

void SharedBlockTable::Release(uint32_t slot, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (--handles_[slot] > 0) return;
  held_.erase(key);
  // A forked child shares its parent's record locks: it leaves them alone.
  if (object_->OpenerPid() != ::getpid()) return;
  std::error_code error;
  const bool locked = LockSegment(error);
  if (locked && LockSlot(slot, F_WRLCK, false)) {
    // The last holder anywhere: the slot is free for any key.
    const SlotFields fields = FieldsOf(Slot(slot), blockSize_);
    std::atomic_ref<uint32_t>(*fields.used).store(0, std::memory_order_release);
    std::memset(Slot(slot), 0, slotSize_);
  }
  LockSlot(slot, F_UNLCK, false);
  if (locked) UnlockSegment();
}

SharedBlockTable::Block::~Block() { table_->Release(slot_, key_); }

}  // namespace os
