#include "os/atomic_file.h"

#include "file_util.h"

namespace os {

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty() && !detail::MakeDirectories(folder, 0700)) return false;
  return detail::WriteAtomically(path, content, mode).Valid();
}

}  // namespace os
