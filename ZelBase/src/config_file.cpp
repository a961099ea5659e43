/*
 * Finds and prepares the per-user ZELCFG.LOG and formats the save timestamp. OpenConfigFile builds
 * the path under the local application-data folder, creates the two folder levels in order, and,
 * when the file is missing, copies in the seed file from beside the library. The seed goes first
 * to a process-specific temporary name and is then hard-linked into place. A link cannot replace
 * an existing name, so a file made by another process in the meantime is kept.
 */
#include "config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "os/known_folders.h"

namespace zelbase {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "ZELCFG.LOG";

void CreateFolder(const fs::path& folder) {
  std::error_code ec;
  // Permissions are set only when this call created the folder, so an existing folder keeps its
  // own mode.
  if (fs::create_directory(folder, ec)) fs::permissions(folder, fs::perms::owner_all, ec);
}

// The seed beside the library that holds this code.
fs::path SeedFile() {
  // The address of a function in this library is used to locate the library's own folder.
  const fs::path folder = os::LibraryFolder(reinterpret_cast<const void*>(&OpenConfigFile));
  return folder.empty() ? fs::path() : folder / kFileName;
}

void SeedConfigFile(const fs::path& target) {
  std::error_code ec;
  if (fs::exists(target, ec)) return;
  const fs::path seed = SeedFile();
  if (seed.empty() || !fs::is_regular_file(seed, ec)) return;
  // Copy beside the target, then link it into place: an existing file (made
  // meanwhile by a program that does not take the instrument mutex) stays.
  const fs::path temporary = target.parent_path() / (std::string(kFileName) + ".seed." + std::to_string(::getpid()));
  // Clears a temporary file left by an earlier run with the same pid, since copy_file would
  // otherwise fail.
  fs::remove(temporary, ec);
  if (!fs::copy_file(seed, temporary, ec)) return;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
  ::link(temporary.c_str(), target.c_str());
  // After a successful link the target still names the copy, so removing the temporary name only
  // drops the extra link.
  fs::remove(temporary, ec);
}

}  // namespace

fs::path ConfigFilePath() { return os::LocalAppData() / "Vandrel" / "ZelBase" / kFileName; }

fs::path OpenConfigFile() {
  const fs::path file = ConfigFilePath();
  // create_directory makes one level only, so the outer folder must exist before the inner one.
  CreateFolder(file.parent_path().parent_path());
  CreateFolder(file.parent_path());
  SeedConfigFile(file);
  return file;
}

std::string FormatLastModified(std::time_t when) {
  static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  std::tm local{};
  // A time that cannot be converted gives an empty LastModified.
  if (::localtime_r(&when, &local) == nullptr) return {};
  char text[80];
  // The modulo keeps both table indexes in range even if tm_wday or tm_mon came back out of range.
  std::snprintf(text, sizeof text, "%s, %s %d, %d %02d:%02d:%02d", kDays[local.tm_wday % 7], kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace zelbase
