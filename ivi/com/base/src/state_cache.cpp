#include "ivibase/state_cache.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ivibase/ivi_status.h"
#include "ivibase/vi_exception.h"
#include "os/shared_block_table.h"
#include "os/timers.h"

namespace ivicom {
namespace {

constexpr size_t kValueOffset = kStateValueOffset;
constexpr size_t kTextBytes = kStateBlockSize - kValueOffset;
constexpr size_t kFirstValueWord = kValueOffset / 8;
constexpr size_t kWords = kStateBlockSize / 8;

// A reader that finds a writer at work tries again this often before it
// takes the block for empty: a write takes a few dozen instructions, so only
// a writer stopped (or killed) inside the block runs it out.
constexpr int kReadTries = 4096;
// A writer that finds another writer at work spins this often, then yields.
constexpr int kWriteSpins = 256;
// How long a writer waits for a block whose sequence stays odd before it
// takes the block over: its writer was killed inside the block (or stopped
// there far longer than a write takes). Measured on the thread's clock, which
// a test can stand still (os::SetThreadClock).
constexpr std::chrono::seconds kWriterTakeOver{1};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// UTF-8 to UTF-16 code units; nullopt for text that is not UTF-8.
std::optional<std::u16string> ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size()) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (t & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) return std::nullopt;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The text field of a block: UTF-16LE up to its terminator or its end.
std::u16string TextOf(const uint8_t* field) {
  std::u16string text;
  for (size_t i = 0; i + 1 < kTextBytes; i += 2) {
    const char16_t unit = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

StateType TypeOfBlock(const StateBlock& block) { return static_cast<StateType>(block[0] | (block[1] << 8)); }

uint64_t PayloadOfBlock(const StateBlock& block) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= uint64_t{block[kValueOffset + i]} << (8 * i);
  return value;
}

int32_t IntOf(uint64_t payload) { return static_cast<int32_t>(static_cast<uint32_t>(payload)); }
double RealOf(uint64_t payload) { return std::bit_cast<double>(payload); }

// What ran out, or what stands in the way, as the driver reports it. `why`
// names the segment's file and the reason it could not be used, when the
// failure was the file's.
[[noreturn]] void ThrowFor(const std::error_code& error, std::string_view resource, const std::string& why = {}) {
  const std::string quoted = "\"" + std::string(resource) + "\"";
  switch (error.value()) {
    case EMFILE:
    case ENFILE: throw CViException(E_IVI_TOO_MANY_OPEN_FILES);
    case ENOSPC:
    case EDQUOT:
      throw CViException::WithText(
          E_STATE_NO_ROOM, "No space left on the file system of the state root for the cached state of " + quoted);
    case ENOBUFS:
      throw CViException::WithText(E_STATE_NO_ROOM, "The cached state of " + quoted + " is full: it holds " +
                                                        std::to_string(kStateBlocksPerResource) + " values");
    case EUSERS:
      throw CViException::WithText(E_STATE_NO_ROOM,
                                   "The cached state of " + quoted + " is shared by as many processes as it can be");
    case ENOMEM: throw CViException(E_IVI_OUT_OF_MEMORY);
    case ELOOP:
    case EINVAL:
      // Something else in the file's place stays refused until the user
      // removes it: say which file and why.
      if (!why.empty())
        throw CViException::WithText(E_IVI_CANNOT_OPEN_FILE, why + "; it stands where the cached state of " + quoted +
                                                                 " is kept, and is neither followed nor removed: "
                                                                 "remove it to use the resource");
      throw CViException(E_IVI_CANNOT_OPEN_FILE);
    default:
      if (!why.empty()) throw CViException::WithText(E_IVI_CANNOT_OPEN_FILE, why + " (the cached state of " + quoted + ")");
      throw CViException(E_IVI_CANNOT_OPEN_FILE);
  }
}

}  // namespace

// ---------------------------------------------------------------- CStateCache

std::string CStateCache::BlockKey(std::string_view resourceDescriptor, std::string_view channelName,
                                  std::string_view attributeName) {
  std::string key(resourceDescriptor.size() + channelName.size() + attributeName.size() + 4, ':');
  char* at = key.data();
  auto put = [&at](std::string_view part) {
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  };
  put(resourceDescriptor);
  at += 2;  // "::"
  put(channelName);
  at += 2;
  put(attributeName);
  return key;
}

std::shared_ptr<os::SharedBlockTable> CStateCache::OpenBlocks(std::string_view resourceDescriptor) {
  std::error_code error;
  std::string why;
  // The named-object layer turns the resource into a safe per-user object
  // name; the process shares one open segment per resource.
  auto table = os::SharedBlockTable::Open(resourceDescriptor, kStateBlockSize, kStateBlocksPerResource, error, &why);
  if (!table) ThrowFor(error, resourceDescriptor, why);
  return table;
}

CStateCache::CStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName)
    : CStateCache(std::move(attributeName), resourceDescriptor, channelName, OpenBlocks(resourceDescriptor)) {}

CStateCache::CStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName,
                         const std::shared_ptr<os::SharedBlockTable>& blocks)
    : attributeName_(std::move(attributeName)), blockName_(BlockKey(resourceDescriptor, channelName, attributeName_)) {
  std::error_code error;
  memory_ = blocks->Hold(blockName_, error);
  if (!memory_) ThrowFor(error, resourceDescriptor);
  block_ = static_cast<uint8_t*>(memory_.Data());
}

CStateCache::~CStateCache() = default;

std::pair<StateType, uint64_t> CStateCache::ReadAgain() const {
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    CpuRelax();
    const uint32_t before = SequenceField().load(std::memory_order_acquire);
    if ((detail::LittleEndian(before) & 1) != 0) continue;
    const uint16_t type = TypeField().load(std::memory_order_relaxed);
    const uint64_t payload = Word(1).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (SequenceField().load(std::memory_order_relaxed) == before)
      return {static_cast<StateType>(detail::LittleEndian(type)), detail::LittleEndian(payload)};
  }
  return {StateType::None, 0};
}

// Writers of one block, in any process, take turns on its sequence: from even
// to odd takes the block, odd to the next even gives it up. A sequence that
// stays odd for kWriterTakeOver is taken over (kept odd, two on), so a writer
// killed inside the block stops no later writer; should its writer still end,
// it finds the sequence moved on and leaves it. Writers that waited out the
// same second race for the take-over: the losers find the winner's sequence,
// a live writer's, and wait for it afresh, so a take-over is one writer's.
uint32_t CStateCache::BeginWrite() {
  const auto sequence = SequenceField();
  uint32_t seen = sequence.load(std::memory_order_relaxed);
  int spins = 0;
  os::Clock::TimePoint oddSince{};
  for (;;) {
    const uint32_t value = detail::LittleEndian(seen);
    bool takeOver = false;
    if ((value & 1) != 0) {
      if (spins < kWriteSpins) {
        CpuRelax();
      } else {
        const auto now = os::ThreadClock().Now();
        if (spins == kWriteSpins) oddSince = now;
        takeOver = now - oddSince >= kWriterTakeOver;
        if (!takeOver) std::this_thread::yield();
      }
      ++spins;
      if (!takeOver) {
        const uint32_t now = sequence.load(std::memory_order_relaxed);
        if (now != seen) spins = 0;  // another write: wait for it afresh
        seen = now;
        continue;
      }
    }
    const uint32_t held = value + (takeOver ? 2 : 1);
    if (sequence.compare_exchange_weak(seen, detail::LittleEndian(held), std::memory_order_relaxed)) {
      // The odd sequence is seen before any change to type or value.
      std::atomic_thread_fence(std::memory_order_release);
      return held;
    }
    // `seen` holds the sequence as it now stands. Moved, it is another
    // writer's who took the block first: wait for that writer afresh, never
    // take over from it at once.
    if (detail::LittleEndian(seen) != value) spins = 0;
  }
}

// A look and a plain store, no locked instruction: every new set-point ends
// a write. Only a writer stopped for the whole take-over wait right between
// the two (as one stopped inside its payload) could still disturb the writer
// that took the block over.
void CStateCache::EndWrite(uint32_t held) {
  const auto sequence = SequenceField();
  if (sequence.load(std::memory_order_relaxed) == detail::LittleEndian(held))
    sequence.store(detail::LittleEndian(held + 1), std::memory_order_release);
}

void CStateCache::Publish(StateType type, uint64_t payload) {
  const uint32_t held = BeginWrite();
  if (static_cast<StateType>(detail::LittleEndian(TypeField().load(std::memory_order_relaxed))) == StateType::Text)
    for (size_t i = kFirstValueWord + 1; i < kWords; ++i) Word(i).store(0, std::memory_order_relaxed);
  Word(kFirstValueWord).store(detail::LittleEndian(payload), std::memory_order_relaxed);
  TypeField().store(detail::LittleEndian(static_cast<uint16_t>(type)), std::memory_order_relaxed);
  EndWrite(held);
}

int32_t CStateCache::GuardedGetInt(bool& isInt) {
  Guard guard(guard_);
  return ReadInt(isInt);
}

double CStateCache::GuardedGetReal(bool& isReal) {
  Guard guard(guard_);
  return ReadReal(isReal);
}

bool CStateCache::GuardedSetReal(double value) {
  Guard guard(guard_, this);
  return StoreReal(value);
}

bool CStateCache::GuardedSetInt(int32_t value) {
  Guard guard(guard_, this);
  return StoreInt(value);
}

StateBlock CStateCache::Snapshot() const {
  StateBlock copy{};
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    const uint32_t before = SequenceField().load(std::memory_order_acquire);
    if ((detail::LittleEndian(before) & 1) == 0) {
      const uint16_t type = TypeField().load(std::memory_order_relaxed);
      uint64_t words[kWords] = {};
      for (size_t i = kFirstValueWord; i < kWords; ++i) words[i] = Word(i).load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (SequenceField().load(std::memory_order_relaxed) == before) {
        std::memcpy(copy.data() + kStateTypeOffset, &type, sizeof type);
        std::memcpy(copy.data() + kStateSequenceOffset, &before, sizeof before);
        std::memcpy(copy.data() + kValueOffset, &words[kFirstValueWord], kTextBytes);
        return copy;
      }
    }
    CpuRelax();
  }
  return StateBlock{};  // a writer stopped inside the block: no value
}

void CStateCache::ClearBlock() {
  const uint32_t held = BeginWrite();
  TypeField().store(0, std::memory_order_relaxed);
  for (size_t i = kFirstValueWord; i < kWords; ++i) Word(i).store(0, std::memory_order_relaxed);
  EndWrite(held);
}

// Stores the type and the value field (bytes 8-39) of `block` as one write.
void CStateCache::StoreBlock(uint16_t type, const uint8_t* valueField) {
  const uint32_t held = BeginWrite();
  for (size_t i = kFirstValueWord; i < kWords; ++i) {
    uint64_t word;
    std::memcpy(&word, valueField + 8 * (i - kFirstValueWord), sizeof word);
    Word(i).store(word, std::memory_order_relaxed);
  }
  TypeField().store(type, std::memory_order_relaxed);
  EndWrite(held);
}

std::string CStateCache::GetString(bool& isText) {
  Guard guard(guard_);
  const StateBlock block = Snapshot();
  isText = TypeOfBlock(block) == StateType::Text;
  return isText ? ToUtf8(TextOf(block.data() + kValueOffset)) : std::string();
}

bool CStateCache::IsEqualString(std::string_view text) const {
  const StateBlock block = Snapshot();
  if (TypeOfBlock(block) != StateType::Text) return false;
  const auto wanted = ToUtf16(text);
  return wanted && *wanted == TextOf(block.data() + kValueOffset);
}

bool CStateCache::IsEqualVariant(const StateBlock& block) const {
  const StateBlock mine = Snapshot();
  const StateType type = TypeOfBlock(block);
  if (TypeOfBlock(mine) != type) return false;
  switch (type) {
    case StateType::Int: return IntOf(PayloadOfBlock(mine)) == IntOf(PayloadOfBlock(block));
    case StateType::Real: return RealOf(PayloadOfBlock(mine)) == RealOf(PayloadOfBlock(block));
    case StateType::Text: return TextOf(mine.data() + kValueOffset) == TextOf(block.data() + kValueOffset);
    default: return false;
  }
}

bool CStateCache::SetString(std::string_view text) {
  const auto units = ToUtf16(text);
  if (!units || units->size() > kStateTextMax) throw CViException::WithArgument(E_IVI_INVALID_VALUE, std::string(text));
  Guard guard(guard_, this);
  if (IsEqualString(text)) return false;
  uint8_t field[kTextBytes] = {};
  for (size_t i = 0; i < units->size(); ++i) {
    field[2 * i] = static_cast<uint8_t>((*units)[i] & 0xFF);
    field[2 * i + 1] = static_cast<uint8_t>((*units)[i] >> 8);
  }
  StoreBlock(detail::LittleEndian(static_cast<uint16_t>(StateType::Text)), field);
  return true;
}

bool CStateCache::SetVariant(const StateBlock& block) {
  Guard guard(guard_, this);
  if (IsEqualVariant(block)) return false;
  uint16_t type = 0;
  std::memcpy(&type, block.data() + kStateTypeOffset, sizeof type);
  StoreBlock(type, block.data() + kValueOffset);
  return true;
}

// ---------------------------------------------------------------- CTimeredStateCache

CTimeredStateCache::CTimeredStateCache(std::string attributeName, std::string_view resourceDescriptor,
                                       std::string_view channelName, std::chrono::milliseconds lifetime)
    : CStateCache(std::move(attributeName), resourceDescriptor, channelName), lifetime_(lifetime) {
  SetGuard(&mutex_);
}

CTimeredStateCache::CTimeredStateCache(std::string attributeName, std::string_view resourceDescriptor,
                                       std::string_view channelName, std::chrono::milliseconds lifetime,
                                       const std::shared_ptr<os::SharedBlockTable>& blocks)
    : CStateCache(std::move(attributeName), resourceDescriptor, channelName, blocks), lifetime_(lifetime) {
  SetGuard(&mutex_);
}

CTimeredStateCache::~CTimeredStateCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (pending_) ClearBlock();
  }
  wake_.notify_all();
  if (expiry_.joinable()) expiry_.join();
  SetGuard(nullptr);
}

void CTimeredStateCache::BeforeStore() {
  if (pending_ || stopping_) return;
  // The last expiry has cleared and let go of the lock; only its return is left.
  if (expiry_.joinable()) expiry_.join();
  try {
    expiry_ = std::thread([this] { Expire(); });
  } catch (const std::system_error&) {
    // Without an expiry the value would never be forgotten: store nothing.
    throw CViException(E_IVI_OUT_OF_MEMORY);
  }
  pending_ = true;
}

void CTimeredStateCache::Expire() {
  std::unique_lock lock(mutex_);
  if (!wake_.wait_for(lock, lifetime_, [this] { return stopping_; })) ClearBlock();
  pending_ = false;
}

}  // namespace ivicom
