#pragma once
// File helpers shared by the registry and the profile files: atomic writes,
// file locks and a cache of parsed files that notices changes on disk.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/ascii_case.h"

namespace os::detail {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { int fd = fd_; fd_ = -1; return fd; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Creates missing folders along `path`, each with `mode`. True when the folder exists afterwards.
bool MakeDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// `folder` when it may hold this user's state (os::StateFolderRefusal; a
// missing folder may), else a path below /dev/null, where nothing can be read
// or created; a refusal is written to stderr once per folder.
std::filesystem::path UsableStateFolder(const std::filesystem::path& folder);

// Why a folder with status `st`, shown as `name`, cannot hold this user's
// state: no folder, another user's (the superuser's is accepted when
// `superuserAccepted`), or writable by users other than its owner (group write
// is accepted for the user's own primary group). Empty when it can.
std::string FolderRefusal(const struct stat& st, const std::string& name, bool superuserAccepted);

// A file named within an open folder: a writer that holds the folder creates,
// locks and renames in the folder that was checked, whatever is renamed on
// the path to it meanwhile.
struct FileInFolder {
  UniqueFd folder;
  std::string name;  // one path component
};

// The folder that `path` names, opened, and the file name in it.
std::optional<FileInFolder> OpenFolderOf(const std::filesystem::path& path);

// Where a writer of `path` writes. When `path` is no link (or missing): its
// folder and name. When it is a link: the file that the link (or a chain of
// links) leads to, provided that file is a regular file of this user and
// every folder on the way (the folder of each link included) belongs to this
// user or the superuser and others cannot write it; each folder of a link's
// text is opened without following a link, so what was checked is what the
// writer writes in. Nullopt otherwise: a link that dangles, that leads to
// anything else, or through a folder that is a link or fails the rule.
std::optional<FileInFolder> WriteTarget(const std::filesystem::path& path);

// Reads a whole file from an open descriptor (from its start); nullopt with
// errno EFBIG when it holds more than `maxSize` bytes.
std::optional<std::string> ReadAll(int fd, uintmax_t maxSize = UINTMAX_MAX);

// Opens `path` for reading when it is a regular file (a link to one is
// followed) of at most `maxSize` bytes, never blocking on a FIFO or device.
// On failure: an invalid descriptor, errno (ENOENT when missing, EINVAL when
// no regular file, EFBIG when larger) and, when given, `error` naming the file.
UniqueFd OpenRegularFile(const std::filesystem::path& path, uintmax_t maxSize, std::string* error = nullptr);

// "<path>: <why>" for a read that failed with `code` (errno).
std::string ReadFailure(const std::filesystem::path& path, int code, uintmax_t maxSize);

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so readers see either the old or the new file whole.
// Temporaries of `path` that a killed writer left behind are removed first.
// Returns the descriptor of the new file (read/write), or an invalid one on failure.
UniqueFd WriteAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode);
// The same in an open folder: the temporary is made beside `file` and renamed
// over it through the folder's descriptor.
UniqueFd WriteAtomically(const FileInFolder& file, std::string_view content, mode_t mode);

// What identifies one version of a file on disk.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& st);

// An exclusive lock (flock) held on an open file until destroyed.
class FileLock {
 public:
  // Locks the file `path` itself, creating it (empty, `mode`) when `create` is set;
  // anything but a regular file is refused (errno EINVAL), a link too (ELOOP).
  // The lock follows renames: it is taken on the file that `path` names once locked.
  static std::optional<FileLock> LockPath(const std::filesystem::path& path, bool create, mode_t mode);
  // The same for a file in an open folder.
  static std::optional<FileLock> LockAt(const FileInFolder& file, bool create, mode_t mode);

  int Fd() const { return fd_.Get(); }
  bool Missing() const { return !fd_.Valid(); }  // LockPath without create on a missing file

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Process-wide cache of parsed files. A cached entry keeps its file open, so
// the inode cannot be reused while the entry lives; a file whose modification
// time lies too close to the moment it was read is read again next time, since
// a writer in place within the same timestamp tick would go unnoticed.
class ParsedFileCache {
 public:
  using Parser = std::function<std::shared_ptr<const void>(std::string_view content)>;

  // The parsed current content of `path`, or nullptr when the file does not exist
  // or cannot be read; a file that is no regular file, or larger than
  // kMaxStateFileSize, is not read. `error`, when given, tells why a file
  // that exists was not read.
  std::shared_ptr<const void> Get(const std::filesystem::path& path, const Parser& parse,
                                  std::string* error = nullptr);
  // Records content that this process has just written through `fd`.
  void Put(const std::filesystem::path& path, UniqueFd fd, std::shared_ptr<const void> parsed);

 private:
  struct Entry {
    UniqueFd fd;
    FileStamp stamp;
    bool settled = false;  // read long enough after its last modification
    uint64_t lastUse = 0;
    std::shared_ptr<const void> parsed;
  };
  void Store(const std::string& key, UniqueFd fd, const FileStamp& stamp, int64_t readTimeNs,
             std::shared_ptr<const void> parsed);
  void Trim();

  std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, Entry> entries_;
  uint64_t useCounter_ = 0;
};

int64_t RealTimeNs();

// ASCII case-insensitive hashing and folding of names (comparison: os/ascii_case.h).
std::string IFold(std::string_view text);
struct ICaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const;
};
struct ICaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoringCase(a, b); }
};

}  // namespace os::detail
