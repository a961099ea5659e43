#pragma once
// A driver library loaded by path, as the registration tool loads it, with
// its two registration entry points.
#include <dlfcn.h>

#include "com/types.h"

namespace ivi::registration::testing {

class DriverLibrary {
 public:
  explicit DriverLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    register_ = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllUnregisterServer"));
  }
  ~DriverLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  bool Loaded() const { return register_ != nullptr && unregister_ != nullptr; }
  HRESULT Register() const { return register_(); }
  HRESULT Unregister() const { return unregister_(); }

 private:
  void* handle_;
  HRESULT (*register_)() = nullptr;
  HRESULT (*unregister_)() = nullptr;
};

}  // namespace ivi::registration::testing
