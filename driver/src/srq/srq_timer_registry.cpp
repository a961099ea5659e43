/*
 * A process-wide table that maps timer ids to the control that owns each timer. One mutex guards
 * every access. Add refuses entries beyond kCapacity.
 */
#include "srq/srq_timer_registry.h"

#include <algorithm>

namespace rmc7300 {

SrqTimerRegistry& SrqTimerRegistry::Instance() {
  static SrqTimerRegistry registry;
  return registry;
}

bool SrqTimerRegistry::Add(CRmc7300* control, os::TimerId timer) {
  os::MutexLock guard(lock_);
  if (entries_.size() >= kCapacity) return false;
  entries_.push_back({control, timer});
  return true;
}

void SrqTimerRegistry::Remove(os::TimerId timer) {
  os::MutexLock guard(lock_);
  // Removes only the first entry with this id; an unknown id does nothing.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [timer](const Entry& e) { return e.timer == timer; });
  if (it != entries_.end()) entries_.erase(it);
}

// Returns a bare pointer, or null when no entry matches.
CRmc7300* SrqTimerRegistry::Find(os::TimerId timer) const {
  os::MutexLock guard(lock_);
  for (const Entry& e : entries_)
    if (e.timer == timer) return e.control;
  return nullptr;
}

size_t SrqTimerRegistry::Count() const {
  os::MutexLock guard(lock_);
  return entries_.size();
}

}  // namespace rmc7300
