/*
 * Writes a whole file through a temporary renamed over it, after making its folder, and reads a
 * regular file of bounded size whole, reporting why a read failed.
 */
#include "os/atomic_file.h"
#include "os/regular_file.h"

#include <cerrno>

#include "file_util.h"

namespace os {

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent and is written in the current folder, so nothing is made;
  // new folders get mode 0700.
  if (!folder.empty() && !detail::MakeDirectories(folder, 0700)) return false;
  return detail::WriteAtomically(path, content, mode).Valid();
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxSize,
                                           std::string* error) {
  detail::UniqueFd fd = detail::OpenRegularFile(path, maxSize, error);
  if (!fd.Valid()) return std::nullopt;
  std::optional<std::string> content = detail::ReadAll(fd.Get(), maxSize);
  // ReadAll fails with errno EFBIG when the file grew past maxSize after it was opened.
  if (!content && error) *error = detail::ReadFailure(path, errno, maxSize);
  return content;
}

}  // namespace os
