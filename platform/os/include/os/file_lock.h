#pragma once
// An exclusive advisory lock on a lock file beside a file that is read,
// changed and written back (a registry hive, the IVI configuration store).
// Such files are replaced by rename, so a lock on the file itself would be
// lost at the first write; the lock file stays.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "os/export.h"

namespace os {

class OS_API SidecarLock {
 public:
  // Takes the lock on `lockPath`, waiting while another process or another
  // thread holds it. The lock file is created when missing (with `mode`;
  // missing folders with 0700), never through a symbolic link and never
  // truncated; anything but a regular file is refused. A thread that holds the
  // lock takes it again at once and the lock is given up when its outermost
  // holder goes, so a caller can hold it across calls (a store's read and
  // write) that take it themselves. nullopt with errno set when the lock
  // cannot be taken. A holder is destroyed on the thread that took it.
  static std::optional<SidecarLock> Acquire(const std::filesystem::path& lockPath, mode_t mode = 0600);

  SidecarLock(SidecarLock&& other) noexcept = default;
  SidecarLock& operator=(SidecarLock&& other) noexcept;
  SidecarLock(const SidecarLock&) = delete;
  SidecarLock& operator=(const SidecarLock&) = delete;
  ~SidecarLock() { Release(); }

 private:
  struct Entry;
  explicit SidecarLock(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
  void Release();

  std::shared_ptr<Entry> entry_;
};

}  // namespace os
