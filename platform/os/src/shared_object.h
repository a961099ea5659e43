#pragma once
// A named, per-user shared-memory object with the lifetime of a kernel object:
// it exists while some process has it open, and the first opener after the
// last close gets a fresh (zeroed, newly initialised) object.
//
// Liveness is tracked with open-file-description locks on the object itself:
// every open handle holds a read lock on byte 0, so an opener that can take a
// write lock there knows nobody else has it open; byte 1 serialises opening
// and closing. Locks vanish with the process, so a crashed holder never keeps
// a stale object alive.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace os::detail {

// "/<prefix><kind>.<name escaped>" for shm_open: any character of `name` is
// allowed; the result is one valid name below the state root's prefix.
std::string SharedObjectName(std::string_view kind, std::string_view name);

class SharedObject {
 public:
  // Opens or creates `objectName` with `size` bytes of payload. `init` runs on
  // the zeroed payload when this open made the object fresh.
  static std::unique_ptr<SharedObject> Open(const std::string& objectName, size_t size,
                                            const std::function<bool(void* payload)>& init, std::error_code& error);
  ~SharedObject();
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  void* Payload() const { return payload_; }
  size_t Size() const { return size_; }
  bool Created() const { return created_; }
  // Keeps the mapping after close (a robust mutex still listed by a thread of this process).
  void KeepMappedAfterClose() { keepMapped_ = true; }

 private:
  SharedObject() = default;

  std::string name_;
  int fd_ = -1;
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  void* payload_ = nullptr;
  size_t size_ = 0;
  bool created_ = false;
  bool keepMapped_ = false;
  pid_t openerPid_ = 0;
};

}  // namespace os::detail
