// wrmc-devname: reads or sets the utility programs' stored resource name
// (DevName) in the registry of the state root, for the scripts that start a
// program on the simulated controller and put the user's own name back after.
//
//   wrmc-devname get          prints DevName; exit status 1 when none is stored,
//                             3 when the registry cannot be read
//   wrmc-devname set NAME     stores NAME
//   wrmc-devname unset        removes the value
#include <iostream>
#include <string>

#include "os/registry.h"
#include "wrmccommon/settings_key.h"

namespace {

using os::reg::Hive;
constexpr const char* kValue = "DevName";

int Usage() {
  std::cerr << "usage: wrmc-devname get | set NAME | unset\n";
  return 2;
}

int Failed(const char* what) {
  const std::string why = os::reg::LastError();
  std::cerr << "wrmc-devname: cannot " << what << " the registry" << (why.empty() ? "" : ": " + why) << "\n";
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "get" && argc == 2) {
    const auto current = os::reg::GetValue(Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kValue);
    if (!current && !os::reg::LastError().empty()) return Failed("read");
    if (!current || current->type != os::reg::Type::String) return 1;
    std::cout << current->text << "\n";
    return 0;
  }
  if (command == "set" && argc == 3) {
    if (!os::reg::SetValue(Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kValue,
                           os::reg::Value::String(argv[2]))) {
      return Failed("write");
    }
    return 0;
  }
  if (command == "unset" && argc == 2) {
    if (!os::reg::GetValue(Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kValue)) {
      return os::reg::LastError().empty() ? 0 : Failed("read");
    }
    return os::reg::DeleteValue(Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kValue) ? 0 : Failed("write");
  }
  return Usage();
}
