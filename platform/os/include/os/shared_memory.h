#pragma once
// A block of memory shared by name between the processes of one user and state
// root (the replacement of a named file mapping), mapped read/write. A new block
// is filled with zeros. It exists while some process has it open.
#include <cstddef>
#include <memory>
#include <string_view>
#include <system_error>

#include "os/export.h"

namespace os {
namespace detail {
class SharedObject;
}

class OS_API SharedMemory {
 public:
  // Creates a block of `size` bytes (>= 1) or opens the one of that name. Any
  // text may be a name. Returns nullptr and sets `error` when that fails.
  static std::unique_ptr<SharedMemory> CreateOrOpen(std::string_view name, size_t size, std::error_code& error);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* Data() const;
  size_t Size() const;
  // True when this call created the block (no process had it open).
  bool Created() const;

 private:
  explicit SharedMemory(std::unique_ptr<detail::SharedObject> object);
  std::unique_ptr<detail::SharedObject> object_;
};

}  // namespace os
