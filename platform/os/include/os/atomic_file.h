#pragma once
// Whole-file writes for files that hold user data: the new content goes to a
// temporary file beside the target, is flushed to disk and renamed over the
// target, so a reader (or the next start after a crash) sees the old file or
// the new one whole, never a part.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "os/export.h"

namespace os {

// Writes `content` to `file` as above, creating missing folders (mode 0700).
// The new file gets `mode`. False when anything fails; the old file then stays.
OS_API bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode = 0600);

}  // namespace os
