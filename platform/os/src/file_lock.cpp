#include "os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "file_util.h"

namespace os {

// One lock file of this process: the threads of the process take turns through
// `mutex`, and the outermost holder keeps the file open and locked (flock),
// which makes the other processes wait.
struct SidecarLock::Entry {
  std::recursive_mutex mutex;
  int depth = 0;
  detail::UniqueFd fd;
};

std::optional<SidecarLock> SidecarLock::Acquire(const std::filesystem::path& lockPath, mode_t mode) {
  const std::filesystem::path folder = lockPath.parent_path();
  if (!folder.empty() && !detail::MakeDirectories(folder)) return std::nullopt;
  detail::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.Valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  // The lock files this process has used, by file identity, so that two
  // spellings of one path are one lock. Entries stay: there are a few at most.
  static std::mutex entriesMutex;
  static std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Entry>> entries;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(entriesMutex);
    std::shared_ptr<Entry>& slot = entries[{st.st_dev, st.st_ino}];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
  }
  entry->mutex.lock();
  if (entry->depth == 0) {
    while (::flock(fd.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        entry->mutex.unlock();
        errno = error;
        return std::nullopt;
      }
    }
    entry->fd = std::move(fd);
  }
  ++entry->depth;
  return SidecarLock(std::move(entry));
}

SidecarLock& SidecarLock::operator=(SidecarLock&& other) noexcept {
  if (this != &other) {
    Release();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void SidecarLock::Release() {
  if (!entry_) return;
  if (--entry_->depth == 0) entry_->fd.Reset();  // closing gives up the flock
  entry_->mutex.unlock();
  entry_.reset();
}

}  // namespace os
