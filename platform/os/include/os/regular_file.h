#pragma once
// Reads of state files that can neither hang nor fill memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "os/export.h"

namespace os {

// The largest file that the readers of state (registry hives, profile files,
// the IVI configuration store) take in.
inline constexpr std::uintmax_t kMaxStateFileSize = 16u << 20;

// The whole content of `path` when it is a regular file (a link to one is
// followed) of at most `maxSize` bytes. Anything else is refused at once,
// without blocking: a FIFO, a device, a folder, a socket, a larger file. On
// failure: nullopt with errno set (ENOENT when there is no such file, EINVAL
// for what is no regular file, EFBIG for a larger one), and `error`, when
// given, says why, naming the file.
OS_API std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                                  std::uintmax_t maxSize = kMaxStateFileSize,
                                                  std::string* error = nullptr);

}  // namespace os
