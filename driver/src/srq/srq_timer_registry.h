#pragma once
// Which control each running service-request timer polls for. One table per
// process, in the order the timers started. An entry does not keep its control
// alive: a control takes its entry out when it stops polling or goes away.
#include <cstddef>
#include <vector>

#include "os/thread_annotations.h"
#include "os/timers.h"

namespace rmc7300 {

class CRmc7300;

class SrqTimerRegistry {
 public:
  static constexpr size_t kCapacity = 32;

  static SrqTimerRegistry& Instance();

  // Adds {control, timer} at the end; false when the table is full, and
  // nothing changes then.
  bool Add(CRmc7300* control, os::TimerId timer);
  // Removes the first entry of `timer`; later entries move up one place. An
  // unknown timer changes nothing.
  void Remove(os::TimerId timer);
  // The control of `timer`, searched from the first entry; null when none.
  CRmc7300* Find(os::TimerId timer) const;
  size_t Count() const;

 private:
  // The whole table up front: adding never allocates.
  SrqTimerRegistry() { entries_.reserve(kCapacity); }

  struct Entry {
    CRmc7300* control;
    os::TimerId timer;
  };

  // Controls of different apartment threads may start and stop polling at the
  // same time.
  mutable os::Mutex lock_;
  std::vector<Entry> entries_ GUARDED_BY(lock_);
};

}  // namespace rmc7300
