#include "file_util.h"

#include "os/regular_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace os::detail {
namespace {

// Timestamps of most file systems advance in clock ticks of a few milliseconds;
// content read within this margin after a change may be overwritten unnoticed.
constexpr int64_t kTimestampMarginNs = 25'000'000;
constexpr size_t kMaxCachedFiles = 32;

int64_t ToNs(const timespec& ts) { return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool FlockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool MakeDirectories(const std::filesystem::path& path, mode_t mode) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadAll(int fd, uintmax_t maxSize) {
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && uintmax_t(st.st_size) <= maxSize) content.reserve(size_t(st.st_size));
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (uintmax_t(n) > maxSize - content.size()) {
      errno = EFBIG;  // grown beyond what a reader takes in
      return std::nullopt;
    }
    content.append(buffer, size_t(n));
    offset += n;
  }
  return content;
}

UniqueFd OpenRegularFile(const std::filesystem::path& path, uintmax_t maxSize, std::string* error) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  int code = 0;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    code = errno;
  } else if (!S_ISREG(st.st_mode)) {
    code = EINVAL;
  } else if (uintmax_t(st.st_size) > maxSize) {
    code = EFBIG;
  } else {
    return fd;
  }
  if (error) *error = ReadFailure(path, code, maxSize);
  errno = code;
  return {};
}

std::string ReadFailure(const std::filesystem::path& path, int code, uintmax_t maxSize) {
  switch (code) {
    case EINVAL: return path.string() + ": not a regular file";
    case EFBIG: return path.string() + ": larger than " + std::to_string(maxSize) + " bytes";
    default: return path.string() + ": " + std::strerror(code);
  }
}

namespace {

// Name of a temporary file of `path`: "." + its name + "." + six characters.
std::string TemporaryPrefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }
constexpr size_t kTemporarySuffix = 6;  // mkostemp's XXXXXX

// Removes temporaries of `path` that a writer left behind when it was killed
// between creating and renaming one. A writer holds a lock on its temporary
// until it is renamed, so a temporary that can be locked has no writer left.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::string prefix = TemporaryPrefix(path);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + kTemporarySuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
    UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
  }
}

}  // namespace

UniqueFd WriteAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  RemoveStaleTemporaries(folder, path);
  std::string pattern = (folder / (TemporaryPrefix(path) + std::string(kTemporarySuffix, 'X'))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.Valid()) return {};
  // Marks the temporary as being written until it is renamed; given up at
  // once after, since writers lock the file itself.
  ::flock(fd.Get(), LOCK_EX);
  bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0 &&
            ::rename(name.data(), path.c_str()) == 0;
  ::flock(fd.Get(), LOCK_UN);
  if (!ok) {
    ::unlink(name.data());
    return {};
  }
  SyncFolder(folder);
  return fd;
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, ToNs(st.st_mtim), ToNs(st.st_ctim)};
}

std::optional<FileLock> FileLock::LockPath(const std::filesystem::path& path, bool create, mode_t mode) {
  for (;;) {
    // O_NONBLOCK: a FIFO in the file's place must not make the open wait.
    // O_NOFOLLOW: a link in the file's place is refused, never written through.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0),
                       mode));
    if (!fd.Valid()) {
      if (errno == ENOENT && !create) return FileLock(UniqueFd());
      return std::nullopt;
    }
    struct stat locked {}, named {};
    if (::fstat(fd.Get(), &locked) != 0) return std::nullopt;
    if (!S_ISREG(locked.st_mode)) {
      errno = EINVAL;
      return std::nullopt;
    }
    if (!FlockExclusive(fd.Get())) return std::nullopt;
    // A writer may have renamed a new file over the one we locked: lock that one instead.
    if (::fstat(fd.Get(), &locked) != 0) return std::nullopt;
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
      return FileLock(std::move(fd));
    }
  }
}

int64_t RealTimeNs() {
  timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ToNs(ts);
}

std::shared_ptr<const void> ParsedFileCache::Get(const std::filesystem::path& path, const Parser& parse,
                                                 std::string* error) {
  const std::string key = path.string();
  struct stat st {};
  const int code = ::stat(key.c_str(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (code != 0) {
    if (code != ENOENT && error) *error = ReadFailure(path, code, kMaxStateFileSize);
    std::lock_guard lock(mutex_);
    entries_.erase(key);
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.settled && it->second.stamp == StampOf(st)) {
      it->second.lastUse = ++useCounter_;
      return it->second.parsed;
    }
  }
  int64_t readTime = RealTimeNs();
  UniqueFd fd = OpenRegularFile(path, kMaxStateFileSize, error);
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return nullptr;
  std::optional<std::string> content = ReadAll(fd.Get(), kMaxStateFileSize);
  if (!content) {
    if (error) *error = ReadFailure(path, errno, kMaxStateFileSize);
    return nullptr;
  }
  std::shared_ptr<const void> parsed = parse(*content);
  Store(key, std::move(fd), StampOf(st), readTime, parsed);
  return parsed;
}

void ParsedFileCache::Put(const std::filesystem::path& path, UniqueFd fd, std::shared_ptr<const void> parsed) {
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return;
  Store(path.string(), std::move(fd), StampOf(st), RealTimeNs(), std::move(parsed));
}

void ParsedFileCache::Store(const std::string& key, UniqueFd fd, const FileStamp& stamp, int64_t readTimeNs,
                            std::shared_ptr<const void> parsed) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[key];
  entry.fd = std::move(fd);
  entry.stamp = stamp;
  entry.settled = readTimeNs - stamp.mtimeNs > kTimestampMarginNs && readTimeNs - stamp.ctimeNs > kTimestampMarginNs;
  entry.lastUse = ++useCounter_;
  entry.parsed = std::move(parsed);
  Trim();
}

void ParsedFileCache::Trim() {
  while (entries_.size() > kMaxCachedFiles) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    entries_.erase(oldest);
  }
}

std::string IFold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

size_t ICaseHash::operator()(std::string_view text) const {
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(AsciiLower(c));
    hash *= 1099511628211ull;
  }
  return size_t(hash);
}

}  // namespace os::detail
