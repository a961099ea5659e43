#pragma once
// What the driver's DllRegisterServer and DllUnregisterServer do beyond the
// registry scripts of its class and type library.
#include <filesystem>
#include <string>
#include <string_view>

#include "com/types.h"

namespace vandrel7300::registration {

// The component categories the driver's class implements: IVI drivers, and
// IviDCPwr drivers (the one registered with its description).
inline constexpr GUID CATID_IviDriver = com::GuidFromText("{47ED5152-A398-11D4-BA58-000064657374}");
inline constexpr GUID CATID_IviDCPwr = com::GuidFromText("{47ED5153-A398-11D4-BA58-000064657374}");
inline constexpr uint32_t kCategoryLocale = 0x409;
inline constexpr std::string_view kCategoryDescription = "IviDCPwr";

// The type library's help folder, below the IVI root.
inline constexpr std::string_view kHelpSubfolder = "Drivers/Vandrel7300";
// The lock policy for the maker's virtual-panel program.
inline constexpr std::string_view kLockPoliciesKey = "Software\\Vandrel\\IVI-COM\\Vandrel7300\\ProcessLockPolicies";
inline constexpr std::string_view kLockPolicyProgram = "Dorvane.exe";
inline constexpr std::string_view kLockPolicy = "VISALOCK";

// Node-check scan logs the driver leaves beside its library: "Vandrel7300*.txt".
inline constexpr std::string_view kScanLogPrefix = "Vandrel7300";
inline constexpr std::string_view kScanLogSuffix = ".txt";

// The IVI root folder, ending with a separator.
std::string GetIviRootFolder();

// The category, the help folder and the lock policy; failures are ignored.
void RegisterExtras();

// Deletes the scan logs in `folder`: regular files only, so a symbolic link of
// a matching name is neither followed nor removed. Names match without regard
// to case, like the file search of the system the driver came from.
void DeleteScanLogs(const std::filesystem::path& folder);

}  // namespace vandrel7300::registration
