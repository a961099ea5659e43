/*
 * Carries out the registration steps beyond the class and type-library scripts. RegisterExtras
 * records the IviDCPwr category, writes the help folder into the type library's existing HELPDIR
 * key and sets the lock policy. DeleteScanLogs removes matching log files from a folder when the
 * driver is unregistered.
 */
#include "registration.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "com/errorinfo.h"
#include "com/server.h"
#include "ivi/ivi_root.h"
#include "os/ascii_case.h"
#include "os/registry.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300::registration {
namespace {

namespace reg = os::reg;

// The length test keeps the prefix and the suffix from overlapping. "Vandrel7300.txt" (11 + 4 = 15
// characters) matches, and any name shorter than 15 does not.
bool IsScanLogName(std::string_view name) {
  return name.size() >= kScanLogPrefix.size() + kScanLogSuffix.size() &&
         os::EqualsIgnoringCase(name.substr(0, kScanLogPrefix.size()), kScanLogPrefix) &&
         os::EqualsIgnoringCase(name.substr(name.size() - kScanLogSuffix.size()), kScanLogSuffix);
}

// The help folder goes into the existing HELPDIR key of the registered type
// library only; when the key is not there nothing is written.
void SetHelpFolder(const std::string& folder) {
  char version[16];
  // The version numbers are written in hex, so major 1 and minor 10 would give "1.a".
  std::snprintf(version, sizeof version, "%x.%x", kTypeLibMajor, kTypeLibMinor);
  const std::string keyPath = "TypeLib\\" + com::FormatGuid(LIBID_Vandrel7300Lib) + "\\" + version + "\\HELPDIR";
  reg::Edit(reg::Hive::ClassesRoot, [&](reg::Key& root) {
    reg::Key* key = root.Find(keyPath);
    if (key == nullptr) return false;
    key->SetValue("", reg::Value::String(folder));
    return true;
  });
}

}  // namespace

std::string GetIviRootFolder() { return ivi::IviRootFolder(); }

void RegisterExtras() {
  com::RegisterComponentCategory(CATID_IviDCPwr, kCategoryLocale, kCategoryDescription);
  com::TakeErrorDescription();
  SetHelpFolder(GetIviRootFolder() + std::string(kHelpSubfolder));
  reg::SetValue(reg::Hive::LocalMachine, kLockPoliciesKey, kLockPolicyProgram,
                reg::Value::String(std::string(kLockPolicy)));
}

void DeleteScanLogs(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error opening the folder or moving to the next entry ends the loop quietly, so a missing
  // folder deletes nothing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsScanLogName(name)) continue;
    std::error_code statusError;
    // symlink_status: the entry itself, never what a link points at.
    if (!std::filesystem::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    // A file that cannot be removed is skipped: the error is dropped and the loop goes on with a
    // fresh error code.
    std::filesystem::remove(it->path(), statusError);
  }
}

}  // namespace vandrel7300::registration
