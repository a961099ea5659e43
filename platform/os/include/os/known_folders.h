#pragma once
// The folders that the components find through the platform: application data
// (below the state root, created on demand with mode 0700), the folder of the
// running program and of a loaded library, and the temporary folder.
#include <filesystem>

#include "os/export.h"

namespace os {

// Shared application data of all users: <root>/ProgramData.
OS_API std::filesystem::path CommonAppData();
// Application data of the user: <root>/LocalAppData (the root is per user).
OS_API std::filesystem::path LocalAppData();
// Folder of the running executable; empty when it cannot be found.
OS_API std::filesystem::path ProgramFolder();
// Folder of the shared library (or executable) that holds `addressInLibrary`,
// e.g. the address of a function of that library; empty when none does.
OS_API std::filesystem::path LibraryFolder(const void* addressInLibrary);
// Temporary folder: $TMPDIR when it is an existing folder, else /tmp.
OS_API std::filesystem::path TempFolder();

}  // namespace os
