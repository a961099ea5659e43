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

// Prefix of every named kernel-object replacement (shared memory, mutex,
// semaphore): per user and per state root, so that two roots never share objects.
// Form: "/rmc7300.<uid>.<8 hex digits of a hash of the root path>."
OS_API std::string ObjectNamePrefix();

}  // namespace os
