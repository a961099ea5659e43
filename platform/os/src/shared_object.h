#pragma once
// A named, per-user shared-memory object with the lifetime of a kernel object:
// it exists while some process has it open, and the first opener after the
// last close gets a fresh (zeroed, newly initialised) object.
//
// Each object is a file in the user's private object folder (NamedObjectFolder,
// mode 0700), mapped: no other user can create, squat or open its name.
//
// Liveness is tracked with open-file-description locks on the object itself:
// every open handle holds a read lock on byte 0, so an opener that can take a
// write lock there knows nobody else has it open; byte 1 serialises opening
// and closing. Locks vanish with the process, so a crashed holder never keeps
// a stale object alive.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace os::detail {

// "<kind>.<name escaped>": any character of `name` is allowed; the result is
// always one file name ("/" and every other character outside [A-Za-z0-9._-]
// escaped as %XX, a long name cut and completed by a hash of the whole name),
// never "." or "..", so no name reaches outside the object folder.
std::string SharedObjectFileName(std::string_view kind, std::string_view name);

class SharedObject {
 public:
  // Opens or creates the object `name` of `kind` with `size` bytes of payload.
  // `init` runs on the zeroed payload when this open made the object fresh.
  // Something else in the object file's place is refused as it stands (never
  // followed, changed or removed): ELOOP for a symbolic link, EINVAL for
  // anything else that is no regular file. On failure `why`, when given,
  // names the file (full path) and says why: "<path> is a FIFO, not a regular
  // file", "<path> is a symbolic link", "<path>: <system's text>".
  static std::unique_ptr<SharedObject> Open(std::string_view kind, std::string_view name, size_t size,
                                            const std::function<bool(void* payload)>& init, std::error_code& error,
                                            std::string* why = nullptr);
  ~SharedObject();
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  void* Payload() const { return payload_; }
  size_t Size() const { return size_; }
  bool Created() const { return created_; }
  // The open object file: its byte-range locks beyond kReservedLockBytes are
  // the caller's to use (record locks may lie past the end of the file).
  int Fd() const { return fd_; }
  pid_t OpenerPid() const { return openerPid_; }
  static constexpr off_t kReservedLockBytes = 2;
  // Keeps the mapping after close (a robust mutex still listed by a thread of this process).
  void KeepMappedAfterClose() { keepMapped_ = true; }

 private:
  SharedObject() = default;

  std::string path_;
  int fd_ = -1;
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  void* payload_ = nullptr;
  size_t size_ = 0;
  bool created_ = false;
  bool keepMapped_ = false;
  pid_t openerPid_ = 0;
};

// FNV-1a of `text` from `seed`.
uint64_t Fnv1a64(std::string_view text, uint64_t seed);
// "~" and two 64-bit hashes of `text` in hex (33 characters): what completes a
// name or key that had to be cut, so that cut names stay apart.
std::string HashSuffix(std::string_view text);

}  // namespace os::detail
