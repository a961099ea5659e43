#pragma once
// The lock of a store file: "<file>.lock" beside it. A program that reads the
// store, changes it and writes it back holds the lock from the read to the
// write, so that two writers at once lose nothing. Serialize takes it as well
// (a thread that holds it takes it again at once), so a write never lands in
// the middle of another program's change. Header-only, shared by the server,
// the ivi-config tool and the drivers' registration.
#include <optional>
#include <string>

#include "os/file_lock.h"

namespace ivi::config {

inline std::string StoreLockFile(const std::string& location) { return location + ".lock"; }

// Waits for the lock of the store file at `location`; nullopt with errno set
// when it cannot be taken.
inline std::optional<os::SidecarLock> LockStore(const std::string& location) {
  return os::SidecarLock::Acquire(StoreLockFile(location), 0600);
}

}  // namespace ivi::config
