#pragma once
// Whole-file writes that readers and crashes never see half done.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "os/export.h"

namespace os {

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`: afterwards the file holds either its old content or
// the new one, whole, even when the process is killed meanwhile. Missing
// folders on the way are created (mode 0700). False when anything failed; the
// old file is then left as it was. Temporaries that a killed writer of the
// same file left behind are removed by the next write.
OS_API bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode = 0600);

}  // namespace os
