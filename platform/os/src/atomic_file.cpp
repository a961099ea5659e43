#include "os/atomic_file.h"

#include "file_util.h"

namespace os {

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty() && !detail::MakeDirectories(folder)) return false;
  return detail::WriteAtomically(file, content, mode).Valid();
}

}  // namespace os
