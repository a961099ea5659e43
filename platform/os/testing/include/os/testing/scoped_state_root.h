#pragma once
// A fresh, temporary state root for one test: RMC7300_ROOT points at it while
// the object lives (the previous value comes back afterwards); at the end the
// folder, with the named objects made below it, is removed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace os::testing {

class ScopedStateRoot {
 public:
  // `copyBuildRegistry`: start with the registry hives of the build tree
  // ($RMC7300_BUILD_DIR/state/registry), so that COM activation finds the
  // servers registered there.
  explicit ScopedStateRoot(bool copyBuildRegistry = false);
  ~ScopedStateRoot();
  ScopedStateRoot(const ScopedStateRoot&) = delete;
  ScopedStateRoot& operator=(const ScopedStateRoot&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Copies a folder of the build tree's state (e.g. "ProgramData" for the
  // installed catalogue) into this root. False when it is missing.
  bool CopyFromBuildState(std::string_view relativeFolder);

 private:
  std::filesystem::path path_;
  std::optional<std::string> previousRoot_;
};

// A way of making a folder a refused state root, and what its refusal says.
// `refuse` is false where this process cannot do it (only a superuser hands
// a folder to another user).
struct RootRefusal {
  const char* label;
  bool (*refuse)(const std::filesystem::path& folder);
  const char* why;
};

// Others can write the folder; another user owns it.
const std::vector<RootRefusal>& RootRefusals();

// The uid of "nobody" when this process may hand folders to it (a superuser).
std::optional<uid_t> NobodyUid();

// The build tree's state folder ($RMC7300_BUILD_DIR/state); empty when unknown.
std::filesystem::path BuildStateFolder();

}  // namespace os::testing
