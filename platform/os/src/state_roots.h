#pragma once
// The folders of the current state root, for the pieces of this library that
// look them up for every object they open.
#include <filesystem>
#include <memory>

namespace os::detail {

struct StateRoots {
  std::filesystem::path root;     // os::StateRoot()
  std::filesystem::path objects;  // os::NamedObjectFolder()
};

// The folders of the root the environment names now, shared and never
// changed: resolved (and the root made) once for each root value, so that an
// unchanged setting costs a look at the environment and no path.
std::shared_ptr<const StateRoots> CurrentStateRoots();

}  // namespace os::detail
