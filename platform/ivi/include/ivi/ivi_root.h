#pragma once
// The IVI root folder: the string value "IviStandardRootDir" of HKEY_LOCAL_MACHINE
// "Software\IVI" when it is set, else "<common application data>/IVI". The store
// keeps its file below it and the drivers their help folders. Header-only, so
// that the store and the drivers' registration share the rule without linking
// each other.
#include <filesystem>
#include <string>

#include "ivi/config_store.h"
#include "os/known_folders.h"
#include "os/registry.h"

namespace ivi {

// The folder as recorded or by default, always ending with a separator.
inline std::string IviRootFolder() {
  std::string root;
  const auto recorded = os::reg::GetValue(os::reg::Hive::LocalMachine, config::kIviRootKey, config::kIviRootValue);
  if (recorded && !recorded->text.empty() &&
      (recorded->type == os::reg::Type::String || recorded->type == os::reg::Type::ExpandString)) {
    root = recorded->text;
  } else {
    root = (os::CommonAppData() / "IVI").string();
  }
  if (root.back() != '/') root += '/';
  return root;
}

}  // namespace ivi
