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
//
// A root that this user does not own, or that others can write, is refused,
// for whoever controls it could plant links where the system creates its
// files: the reason is written to stderr (once per root), and the path
// returned then lies below /dev/null, where nothing can be read or created,
// so that every reader and writer of state fails as on a missing root.
OS_API std::filesystem::path StateRoot();

// Why `path`, a path of state that lies below a refused root or state folder
// (as StateRoot() and the data folders give it), can be neither read nor
// written: one sentence that names the refused folder and the reason, for the
// message that tells a person a file of state is missing. Empty when no
// refused folder holds `path`.
OS_API std::string StateRefusal(const std::filesystem::path& path);

// Why `folder` cannot hold this user's state, naming it: it is no folder, or
// another user owns it, or users other than its owner can write it (group
// write is accepted for the user's own primary group). Empty when it can.
OS_API std::string StateFolderRefusal(const std::filesystem::path& folder);

// Folder of every named kernel-object replacement (shared memory, mutex,
// semaphore): "objects.<uid>" below the state root, mode 0700, so that only its
// user can create or open an object in it and two roots never share objects.
// Made when the first object is opened; a folder of that name that another user
// owns makes every open fail.
OS_API std::filesystem::path NamedObjectFolder();

}  // namespace os
