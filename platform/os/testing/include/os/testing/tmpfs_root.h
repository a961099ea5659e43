#pragma once
// A state root on a small tmpfs of its own, for tests of a full file system:
// RMC7300_ROOT points at it while the object lives (the previous value comes
// back afterwards), and it is unmounted and removed at the end. Mounting needs
// privilege: where it is refused, Mounted() is false and the test skips.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "os/known_folders.h"

namespace os::testing {

class ScopedTmpfsRoot {
 public:
  explicit ScopedTmpfsRoot(size_t bytes) {
    std::string pattern = (os::TempFolder() / "rmc7300-tmpfs-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return;
    path_ = name.data();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      ::rmdir(path_.c_str());
      path_.clear();
      return;
    }
    if (const char* previous = std::getenv("RMC7300_ROOT")) previousRoot_ = previous;
    ::setenv("RMC7300_ROOT", path_.c_str(), 1);
  }
  ~ScopedTmpfsRoot() {
    if (path_.empty()) return;
    ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
    if (previousRoot_) {
      ::setenv("RMC7300_ROOT", previousRoot_->c_str(), 1);
    } else {
      ::unsetenv("RMC7300_ROOT");
    }
  }
  ScopedTmpfsRoot(const ScopedTmpfsRoot&) = delete;
  ScopedTmpfsRoot& operator=(const ScopedTmpfsRoot&) = delete;

  bool Mounted() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

  // Fills what is left of the file system with a file of its own; false when
  // the file system did not end up full.
  bool Fill() const {
    std::ofstream filler(path_ / "filler", std::ios::binary);
    const std::string chunk(4096, 'x');
    for (int i = 0; i < (1 << 20) && filler; ++i) filler.write(chunk.data(), std::streamsize(chunk.size()));
    filler.close();
    return !filler.good();
  }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previousRoot_;
};

}  // namespace os::testing
