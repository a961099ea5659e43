#include "single_instance.h"

#include <system_error>

#include "os/named_mutex.h"

namespace nodechecker {

SingleInstance::SingleInstance(std::string_view name) {
  std::error_code error;
  mutex_ = os::NamedMutex::CreateOrOpen(name, error);
  // Without the mutex there is no way to tell; let this instance run.
  anotherIsRunning_ = mutex_ && !mutex_->Created();
}

SingleInstance::~SingleInstance() = default;

}  // namespace nodechecker
