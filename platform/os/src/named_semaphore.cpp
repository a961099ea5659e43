/*
 * Implements a counting semaphore that several processes share by name, with the count and its
 * maximum in a detail::SharedObject whose initializer is handed to Open. Wait takes a unit with a
 * compare-exchange loop and sleeps on the count word through a futex while it is zero, optionally
 * until a steady-clock deadline. Release adds units with a bounded compare-exchange and wakes as
 * many sleepers.
 */
#include "os/named_semaphore.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "shared_object.h"

namespace os {
namespace {

// The count is one word that waiters sleep on (a futex shared between processes);
// no lock is involved, so a process that ends at any moment leaves it consistent.
struct SemaphoreBlock {
  std::atomic<uint32_t> count;
  uint32_t maximum;
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

SemaphoreBlock& BlockOf(detail::SharedObject& object) { return *static_cast<SemaphoreBlock*>(object.Payload()); }

uint32_t* FutexWord(SemaphoreBlock& block) { return reinterpret_cast<uint32_t*>(&block.count); }

// FUTEX_WAIT sleeps only while the word still reads 0, so a Release between TryTake and this call
// is not missed; timeouts and early returns are not reported, and Wait's loop retries.
void FutexWaitWhileZero(SemaphoreBlock& block, const timespec* timeout) {
  ::syscall(SYS_futex, FutexWord(block), FUTEX_WAIT, 0u, timeout, nullptr, 0);
}

void FutexWake(SemaphoreBlock& block, int32_t count) {
  ::syscall(SYS_futex, FutexWord(block), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

// A failed compare-exchange reloads count, so the loop retries with the fresh value and stops once
// other takers have drained it to 0.
bool TryTake(SemaphoreBlock& block) {
  uint32_t count = block.count.load(std::memory_order_acquire);
  while (count > 0) {
    if (block.count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::CreateOrOpen(std::string_view name, int32_t initialCount,
                                                             int32_t maximumCount, std::error_code& error) {
  // Rejects counts outside 0 ≤ initial ≤ maximum with EINVAL; for example, initial 3 with maximum
  // 2 fails here.
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) {
    error.assign(EINVAL, std::generic_category());
    return nullptr;
  }
  auto object = detail::SharedObject::Open(
      "sem", name, sizeof(SemaphoreBlock),
      [&](void* payload) {
        auto* block = static_cast<SemaphoreBlock*>(payload);
        block->count.store(uint32_t(initialCount));
        block->maximum = uint32_t(maximumCount);
        return true;
      },
      error);
  if (!object) return nullptr;
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(object)));
}

NamedSemaphore::NamedSemaphore(std::unique_ptr<detail::SharedObject> object) : object_(std::move(object)) {}

NamedSemaphore::~NamedSemaphore() = default;

NamedSemaphore::WaitResult NamedSemaphore::Wait(uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  SemaphoreBlock& block = BlockOf(*object_);
  // The deadline is fixed once, so a wake-up that loses the unit to another taker only shortens
  // the remaining wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (TryTake(block)) return WaitResult::Acquired;
    if (timeoutMs == kInfinite) {
      FutexWaitWhileZero(block, nullptr);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return WaitResult::Timeout;
    // For example, 1.5 s left gives {1, 500000000}.
    timespec timeout{time_t(left.count() / 1'000'000'000), long(left.count() % 1'000'000'000)};
    FutexWaitWhileZero(block, &timeout);
  }
}

bool NamedSemaphore::Release(int32_t count, int32_t* previousCount) {
  if (count < 1) return false;
  SemaphoreBlock& block = BlockOf(*object_);
  uint32_t current = block.count.load(std::memory_order_acquire);
  do {
    // The sum is taken in 64 bits so it cannot wrap; current 4, count 3, maximum 5 fails and
    // leaves the count unchanged.
    if (uint64_t(current) + uint64_t(count) > block.maximum) return false;
  } while (!block.count.compare_exchange_weak(current, current + uint32_t(count), std::memory_order_acq_rel));
  if (previousCount) *previousCount = int32_t(current);
  // Each woken sleeper still has to win TryTake.
  FutexWake(block, count);
  return true;
}

bool NamedSemaphore::Created() const { return object_->Created(); }

}  // namespace os
