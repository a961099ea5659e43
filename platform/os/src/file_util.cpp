#include "file_util.h"

#include "os/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

std::optional<FileInFolder> OpenFolderOf(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return std::nullopt;
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  return FileInFolder{std::move(fd), name.string()};
}

namespace {

// Links followed one after another before a writer gives up, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// True when the open folder `fd` may hold a file that a link leads a writer to.
bool FolderOnTheWayAccepted(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && FolderRefusal(st, {}, /*superuserAccepted=*/true).empty();
}

// Opens the folder of `text`, a link's target read in `folder`, one component
// at a time without following a link, each checked; the target's name with it.
std::optional<FileInFolder> FolderOfLinkText(UniqueFd folder, const std::filesystem::path& text) {
  const std::filesystem::path name = text.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;  // names a folder
  if (text.is_absolute()) folder = UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid() || !FolderOnTheWayAccepted(folder.Get())) return std::nullopt;
  for (const auto& part : text.relative_path().parent_path()) {
    if (part.empty() || part == ".") continue;
    UniqueFd next(::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() || !FolderOnTheWayAccepted(next.Get())) return std::nullopt;
    folder = std::move(next);
  }
  return FileInFolder{std::move(folder), name.string()};
}

std::optional<std::string> ReadLinkAt(int folder, const std::string& name) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (n < 0) return std::nullopt;
    if (size_t(n) < text.size()) {
      text.resize(size_t(n));
      return text;
    }
    if (text.size() >= PATH_MAX) return std::nullopt;
    text.resize(text.size() * 2);
  }
}

}  // namespace

std::optional<FileInFolder> WriteTarget(const std::filesystem::path& path) {
  std::optional<FileInFolder> at = OpenFolderOf(path);
  if (!at) return std::nullopt;
  for (int hops = 0; at; ++hops) {
    struct stat st {};
    if (::fstatat(at->folder.Get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing file is made by the writer; a link leading nowhere makes nothing.
      return errno == ENOENT && hops == 0 ? std::move(at) : std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (hops == 0) return at;  // the writer checks the file itself
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) break;
      return at;
    }
    // A link in a folder that others can write may not be the user's own.
    if (hops == kMaxLinkHops || !FolderOnTheWayAccepted(at->folder.Get())) break;
    const std::optional<std::string> text = ReadLinkAt(at->folder.Get(), at->name);
    if (!text || text->empty()) break;
    at = FolderOfLinkText(std::move(at->folder), *text);
  }
  errno = ELOOP;
  return std::nullopt;
}

namespace {

// Name of a temporary file of `name`: "." + name + "." + six characters.
std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }
constexpr size_t kTemporarySuffix = 6;

// Removes temporaries of `file` that a writer left behind when it was killed
// between creating and renaming one. A writer holds a lock on its temporary
// until it is renamed, so a temporary that can be locked has no writer left.
void RemoveStaleTemporaries(const FileInFolder& file) {
  const std::string prefix = TemporaryPrefix(file.name);
  UniqueFd listed(::openat(file.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = listed.Valid() ? ::fdopendir(listed.Get()) : nullptr;
  if (dir == nullptr) return;
  listed.Release();  // the stream owns it now
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTemporarySuffix || !name.starts_with(prefix)) continue;
    UniqueFd fd(::openat(file.folder.Get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(file.folder.Get(), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Creates a new temporary of `file` (mode 0600) in its folder; its name in `name`.
UniqueFd CreateTemporary(const FileInFolder& file, std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTemporarySuffix];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return {};
    name = TemporaryPrefix(file.name);
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    UniqueFd fd(::openat(file.folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Valid() || errno != EEXIST) return fd;
  }
  return {};
}

}  // namespace

UniqueFd WriteAtomically(const FileInFolder& file, std::string_view content, mode_t mode) {
  RemoveStaleTemporaries(file);
  std::string name;
  UniqueFd fd = CreateTemporary(file, name);
  if (!fd.Valid()) return {};
  // Marks the temporary as being written until it is renamed; given up at
  // once after, since writers lock the file itself.
  ::flock(fd.Get(), LOCK_EX);
  bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0 &&
            ::renameat(file.folder.Get(), name.c_str(), file.folder.Get(), file.name.c_str()) == 0;
  ::flock(fd.Get(), LOCK_UN);
  if (!ok) {
    ::unlinkat(file.folder.Get(), name.c_str(), 0);
    return {};
  }
  ::fsync(file.folder.Get());
  return fd;
}

UniqueFd WriteAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  const std::optional<FileInFolder> file = OpenFolderOf(path);
  return file ? WriteAtomically(*file, content, mode) : UniqueFd();
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, ToNs(st.st_mtim), ToNs(st.st_ctim)};
}

std::optional<FileLock> FileLock::LockPath(const std::filesystem::path& path, bool create, mode_t mode) {
  const std::optional<FileInFolder> file = OpenFolderOf(path);
  if (!file) {
    if (errno == ENOENT && !create) return FileLock(UniqueFd());
    return std::nullopt;
  }
  return LockAt(*file, create, mode);
}

std::optional<FileLock> FileLock::LockAt(const FileInFolder& file, bool create, mode_t mode) {
  for (;;) {
    // O_NONBLOCK: a FIFO in the file's place must not make the open wait.
    // O_NOFOLLOW: a link in the file's place is refused, never written through.
    UniqueFd fd(::openat(file.folder.Get(), file.name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), mode));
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
    if (::fstatat(file.folder.Get(), file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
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
