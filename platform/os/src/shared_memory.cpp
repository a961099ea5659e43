/*
 * Wraps a detail::SharedObject of kind "shm" as a SharedMemory handle: CreateOrOpen opens or
 * creates the named object, and Data, Size and Created all forward to it.
 */
#include "os/shared_memory.h"

#include <cerrno>

#include "shared_object.h"

namespace os {

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(std::string_view name, size_t size, std::error_code& error) {
  if (size == 0) {
    error.assign(EINVAL, std::generic_category());
    return nullptr;
  }
  auto object = detail::SharedObject::Open("shm", name, size,
                                           [](void*) { return true; }, error);
  if (!object) return nullptr;
  return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(object)));
}

SharedMemory::SharedMemory(std::unique_ptr<detail::SharedObject> object) : object_(std::move(object)) {}

SharedMemory::~SharedMemory() = default;

void* SharedMemory::Data() const { return object_->Payload(); }

size_t SharedMemory::Size() const { return object_->Size(); }

bool SharedMemory::Created() const { return object_->Created(); }

}  // namespace os
