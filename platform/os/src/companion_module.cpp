/*
 * Finds a companion library beside the library that holds a given address and hands out its
 * symbols, but only in a process that already has Qt Widgets loaded.
 */
#include "os/companion_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "os/known_folders.h"

namespace os {

bool QtWidgetsLoaded() {
  // RTLD_NOLOAD only looks for an already-loaded library and never loads one.
  void* handle = ::dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // RTLD_NOLOAD took a reference
  return true;
}

CompanionModule::CompanionModule(const void* addressInLibrary, std::string fileName, std::string owner)
    : anchor_(addressInLibrary), fileName_(std::move(fileName)), owner_(std::move(owner)) {}

void* CompanionModule::EntryPoint(const char* symbol) {
  if (!QtWidgetsLoaded()) return nullptr;
  // The load is tried once: after a failure, reported on stderr, handle_ stays null and every
  // lookup gives null.
  std::call_once(loadOnce_, [this] {
    const std::filesystem::path path = LibraryFolder(anchor_) / fileName_;
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) std::fprintf(stderr, "%s: cannot load the dialogs: %s\n", owner_.c_str(), ::dlerror());
  });
  return handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
}

}  // namespace os
