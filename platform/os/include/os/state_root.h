#pragma once
#include <filesystem>
#include <string>

#include "os/export.h"

namespace os {

// Every piece of persistent or shared state of the system lives below one root:
// the registry hives, the application-data folders and the names of shared
// memory, mutexes and semaphores. The environment variable RMC7300_ROOT sets it;
// without it the root is $XDG_DATA_HOME/rmc7300 (~/.local/share/rmc7300).
// The root folder is created with mode 0700 when missing.
OS_API std::filesystem::path StateRoot();

// Folder of every named kernel-object replacement (shared memory, mutex,
// semaphore): "objects.<uid>" below the state root, mode 0700, so that only its
// user can create or open an object in it and two roots never share objects.
// Made when the first object is opened; a folder of that name that another user
// owns makes every open fail.
OS_API std::filesystem::path NamedObjectFolder();

}  // namespace os
