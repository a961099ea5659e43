#pragma once
// What the two IVI drivers write into the IVI configuration store when they
// register and remove again when they unregister: their software module with
// its physical channel names and the IVI APIs it publishes. One home for both
// drivers (a static library each links), so neither deliverable links the other.
#include <optional>
#include <string>
#include <string_view>

#include "com/types.h"

namespace ivi::registration {

// The fields of a driver's software module, and the type of its published APIs.
// A module path left out is not set at all.
struct SoftwareModuleEntry {
  std::string_view name;
  std::string_view description;
  std::string_view prefix;
  std::string_view progId;
  std::optional<std::string_view> modulePath;
  std::optional<std::string_view> modulePath32;
  std::optional<std::string_view> modulePath64;
  std::string_view supportedInstrumentModels;
  std::string_view apiType;  // "IVI-COM" or "IVI-C"
};

// The IVI-COM driver Vandrel7300 and the IVI-C driver vd7300.
extern const SoftwareModuleEntry kVandrel7300Module;
extern const SoftwareModuleEntry kVd7300Module;

// Physical names: "N<n>!C" for the nodes 1-36, each with one range "Range"
// from 1 to the node's channel count (2 on nodes 1-4, 4 on the others).
inline constexpr int kNodeCount = 36;
inline constexpr int kNodesWithTwoChannels = 4;

// The text shown when registration finds no usable configuration server.
inline constexpr std::string_view kConfigServerMissing =
    "IviConfigServer.DLL is not properly installed or an older version.";
inline constexpr std::string_view kErrorCaption = "Error";

// Enters (registering) or removes the driver's software module in the store at
// its master location. Registering rebuilds the module from scratch, so a second
// registration leaves one fresh entry; the global published-API entries stay at
// unregistration. The store's lock is held from its read to its write, so
// drivers registering at once lose nothing. S_OK, or E_FAIL when the
// configuration server cannot be created, the store cannot be read or written,
// or any entry of the module cannot be made, set or added (`problem` then says
// why, naming the entry; the store file is left as it was).
HRESULT UpdateIviConfigStore(const SoftwareModuleEntry& module, bool registering, std::string* problem = nullptr);

// A driver's DllRegisterServer step: UpdateIviConfigStore(true); on failure the
// message box (through the platform's hook) and the thread's error object say
// why, and E_FAIL is returned.
HRESULT RegisterInConfigStore(const SoftwareModuleEntry& module);
// A driver's DllUnregisterServer step: UpdateIviConfigStore(false), without a
// message box (the error object still says why it failed).
HRESULT UnregisterFromConfigStore(const SoftwareModuleEntry& module);

}  // namespace ivi::registration
