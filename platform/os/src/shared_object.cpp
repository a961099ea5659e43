#include "shared_object.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "file_util.h"
#include "os/state_root.h"

namespace os::detail {
namespace {

constexpr uint64_t kMagic = 0x524d433733304f42ull;  // marks an initialised object
constexpr size_t kHeaderSize = 64;                  // keeps the payload aligned for any type
constexpr off_t kLivenessByte = 0;
constexpr off_t kOpenCloseByte = 1;

struct Header {
  std::atomic<uint64_t> magic;
};
static_assert(sizeof(Header) <= kHeaderSize);

bool IsPlain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool OfdLock(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The name still names the object we have open (a closer may have unlinked it).
bool StillNamed(int fd, int folderFd, const std::string& fileName) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::fstatat(folderFd, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// What stands in the object's place when it is no regular file; null for one.
const char* KindOfNonRegular(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

// "<path> is a FIFO, not a regular file", "<path> is a symbolic link".
std::string NotRegularFailure(const std::string& path, mode_t mode) {
  const char* kind = KindOfNonRegular(mode);
  return path + " is " + kind + (S_ISLNK(mode) ? "" : ", not a regular file");
}

// Only objects of this user, closed to everybody else, are used.
bool PrivateToUser(int fd, mode_t privateMode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0077) == 0) return true;
  return ::fchmod(fd, privateMode) == 0;
}

// Opens the user's object folder, making it (and the root) when missing. A
// folder that is not this user's own (or a link in its place) is refused,
// never used.
UniqueFd OpenObjectFolder(const std::filesystem::path& folder, std::error_code& error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT || !MakeDirectories(folder.parent_path()) ||
        (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
      error.assign(errno, std::generic_category());
      return {};
    }
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    // Something else in its place (a link, a file) is somebody's squat, not ours to use.
    error.assign(errno == ELOOP || errno == ENOTDIR ? EACCES : errno, std::generic_category());
    return {};
  }
  if (!PrivateToUser(fd.Get(), 0700)) {
    error.assign(EACCES, std::generic_category());
    return {};
  }
  return fd;
}

// The object folder of the current root, opened and checked once for each
// root value and then kept open. `stale` is the descriptor an open found
// removed from its place (ENOENT): it is dropped and the folder looked up again.
struct ObjectFolder {
  std::filesystem::path path;
  std::shared_ptr<const UniqueFd> fd;
};

ObjectFolder CurrentObjectFolder(std::error_code& error, const UniqueFd* stale = nullptr) {
  static std::mutex mutex;
  static ObjectFolder cached;
  std::filesystem::path path = NamedObjectFolder();
  std::lock_guard lock(mutex);
  if (cached.fd && cached.path == path && cached.fd.get() != stale) return cached;
  UniqueFd fd = OpenObjectFolder(path, error);
  if (!fd.Valid()) {
    cached = {};
    return {};
  }
  cached = {std::move(path), std::make_shared<const UniqueFd>(std::move(fd))};
  return cached;
}

// Reserves the object's pages on the file system, so that no store into the
// mapping can meet a full file system (a SIGBUS).
int Reserve(int fd, off_t size) {
  int result;
  do {
    result = ::posix_fallocate(fd, 0, size);
  } while (result == EINTR);
  return result;
}

// Every open object holds a descriptor (its locks tell who still has it
// open). A driver keeps hundreds of small objects per resource, more than the
// usual soft limit of 1024 descriptors allows for two of them: when the
// objects come near the soft limit, it is raised to the hard one, as runtimes
// that hold many descriptors do, leaving room for the process's other files
// and sockets. False when it cannot be raised.
constexpr rlim_t kDescriptorHeadroom = 256;

bool RaiseDescriptorLimit(int newestFd) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
  if (newestFd >= 0 && rlim_t(newestFd) + kDescriptorHeadroom < limit.rlim_cur) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

uint64_t Fnv1a64(std::string_view text, uint64_t seed) {
  uint64_t hash = seed;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string HashSuffix(std::string_view text) {
  char hash[40];
  std::snprintf(hash, sizeof hash, "~%016llx%016llx", static_cast<unsigned long long>(Fnv1a64(text, 14695981039346656037ull)),
                static_cast<unsigned long long>(Fnv1a64(text, 0x9E3779B97F4A7C15ull)));
  return hash;
}

std::string SharedObjectFileName(std::string_view kind, std::string_view name) {
  std::string escaped;
  for (char c : name) {
    if (IsPlain(c)) {
      escaped.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      escaped += hex;
    }
  }
  std::string head = std::string(kind) + ".";
  if (head.size() + escaped.size() <= NAME_MAX) return head + escaped;
  const std::string hash = HashSuffix(name);
  size_t room = NAME_MAX - head.size() - hash.size();
  return head + escaped.substr(0, room) + hash;
}

std::unique_ptr<SharedObject> SharedObject::Open(std::string_view kind, std::string_view name, size_t size,
                                                 const std::function<bool(void*)>& init, std::error_code& error,
                                                 std::string* why) {
  error.clear();
  const size_t total = kHeaderSize + size;
  ObjectFolder objects = CurrentObjectFolder(error);
  if (!objects.fd) {
    if (why) *why = NamedObjectFolder().string() + ": " + error.message();
    return nullptr;
  }
  const std::string fileName = SharedObjectFileName(kind, name);
  const auto path = [&] { return (objects.path / fileName).string(); };
  bool lookedAgain = false;
  for (;;) {
    // O_NONBLOCK: a FIFO in the object's place must not make the open wait.
    int fd = ::openat(objects.fd->Get(), fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0600);
    if (fd < 0 && errno == EMFILE && RaiseDescriptorLimit(-1)) continue;
    if (fd < 0 && errno == ENOENT && !lookedAgain) {
      // The folder was removed since it was looked up: look it up again, once.
      lookedAgain = true;
      objects = CurrentObjectFolder(error, objects.fd.get());
      if (!objects.fd) {
        if (why) *why = NamedObjectFolder().string() + ": " + error.message();
        return nullptr;
      }
      continue;
    }
    if (fd >= 0) RaiseDescriptorLimit(fd);
    if (fd < 0) {
      const int code = errno;
      // A link or something else that no open for writing takes (a folder, a
      // socket) stands in the object's place: said as what it is.
      struct stat st {};
      if (::fstatat(objects.fd->Get(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        error.assign(S_ISLNK(st.st_mode) ? ELOOP : EINVAL, std::generic_category());
        if (why) *why = NotRegularFailure(path(), st.st_mode);
      } else {
        error.assign(code, std::generic_category());
        if (why) *why = path() + ": " + error.message();
      }
      return nullptr;
    }
    auto fail = [&](int code) {
      error.assign(code, std::generic_category());
      if (why) *why = path() + ": " + error.message();
      ::close(fd);
      return nullptr;
    };
    // Anything but a regular file (a FIFO, a device) is somebody's squat:
    // refused as it stands, never changed, locked or removed.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) {
      if (why) *why = NotRegularFailure(path(), st.st_mode);
      error.assign(EINVAL, std::generic_category());
      ::close(fd);
      return nullptr;
    }
    if (!PrivateToUser(fd, 0600)) return fail(EACCES);
    if (!OfdLock(fd, F_WRLCK, kOpenCloseByte, true)) return fail(errno);
    if (!StillNamed(fd, objects.fd->Get(), fileName)) {
      ::close(fd);  // a closer removed it meanwhile: open the name again
      continue;
    }
    std::unique_ptr<SharedObject> object(new SharedObject());
    object->path_ = path();
    object->fd_ = fd;
    object->size_ = size;
    object->openerPid_ = ::getpid();
    auto failObject = [&](int code) {
      object.reset();  // unmaps, and removes the name when nobody else has it open
      error.assign(code, std::generic_category());
      if (why) *why = path() + ": " + error.message();
      return nullptr;
    };
    // Nobody else has it open: start afresh, as a new kernel object would.
    object->created_ = OfdLock(fd, F_WRLCK, kLivenessByte, false);
    if (object->created_ && ::ftruncate(fd, 0) != 0) return failObject(errno);
    // Also for an object that exists: its maker may have asked for less.
    if (const int result = Reserve(fd, off_t(total)); result != 0) return failObject(result);
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) return failObject(errno);
    object->mapping_ = mapping;
    object->mappingSize_ = total;
    object->payload_ = static_cast<char*>(mapping) + kHeaderSize;
    auto* header = static_cast<Header*>(mapping);
    if (object->created_) {
      if (!init(object->payload_)) return failObject(EINVAL);
      header->magic.store(kMagic, std::memory_order_release);
      OfdLock(fd, F_RDLCK, kLivenessByte, true);  // turns our write lock into a read lock
    } else {
      if (!OfdLock(fd, F_RDLCK, kLivenessByte, true)) return failObject(errno);
      if (header->magic.load(std::memory_order_acquire) != kMagic) return failObject(EPROTO);
    }
    OfdLock(fd, F_UNLCK, kOpenCloseByte, false);
    return object;
  }
}

SharedObject::~SharedObject() {
  if (mapping_ && !keepMapped_) ::munmap(mapping_, mappingSize_);
  if (fd_ < 0) return;
  // A forked child shares our locks through the inherited descriptor: leave them alone.
  // A mapping kept after close keeps the descriptor's locks alive with it, so
  // no lock is taken then: one on the open/close byte would block every later
  // open and close of the object. Its liveness lock stays with the mapping.
  if (!keepMapped_ && ::getpid() == openerPid_ && OfdLock(fd_, F_WRLCK, kOpenCloseByte, true)) {
    // The last handle removes the name, as the last close ends a kernel object.
    if (OfdLock(fd_, F_WRLCK, kLivenessByte, false) && StillNamed(fd_, AT_FDCWD, path_)) ::unlink(path_.c_str());
  }
  ::close(fd_);
}

}  // namespace os::detail
