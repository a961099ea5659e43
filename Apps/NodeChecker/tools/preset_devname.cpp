// wrmcnode-preset-devname RESOURCE: stores RESOURCE as the utility programs'
// DevName when none is stored yet, so the demo opens on the simulator without
// anything set by hand and a name the user chose later is kept. Prints the
// DevName in force.
#include <iostream>

#include "os/registry.h"
#include "wrmccommon/settings_key.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wrmcnode-preset-devname RESOURCE\n";
    return 2;
  }
  using os::reg::Hive;
  constexpr const char* kValue = "DevName";
  auto current = os::reg::GetValue(Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kValue);
  if (!current || current->type != os::reg::Type::String) {
    if (!os::reg::SetValue(Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey, kValue,
                           os::reg::Value::String(argv[1]))) {
      std::cerr << "wrmcnode-preset-devname: cannot write the registry\n";
      return 1;
    }
    current = os::reg::Value::String(argv[1]);
  }
  std::cout << current->text << "\n";
  return 0;
}
