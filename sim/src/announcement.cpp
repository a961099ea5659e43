#include "sim/announcement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace sim {
namespace {

namespace fs = std::filesystem;

// File: "<pid>.resources"; first line "rmc7300-sim <pid> <start time>", then
// one resource per line. The start time (in clock ticks since boot, from
// /proc) tells the announcing process from a later one with the same id.
constexpr const char* kExtension = ".resources";
constexpr const char* kMagic = "rmc7300-sim";
// Bounds for what is read back: the folder belongs to the user, but a
// damaged or foreign file must not make the search slow or large.
constexpr size_t kMaxFiles = 64;
constexpr size_t kMaxLines = 16;
constexpr size_t kMaxResourceLength = 256;
constexpr std::uintmax_t kMaxFileSize = 4096;

// Field 22 of /proc/<pid>/stat: when the process started; none when it does not run.
std::optional<unsigned long long> StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return std::nullopt;
  const auto close = stat.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i < 22; ++i) fields >> field;  // fields 3 (state) to 21
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

struct Parsed {
  long pid = 0;
  unsigned long long startTime = 0;
  std::vector<std::string> resources;
};

std::optional<Parsed> Parse(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxFileSize || ec) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream header(line);
  std::string magic;
  Parsed parsed;
  if (!(header >> magic >> parsed.pid >> parsed.startTime) || magic != kMagic || parsed.pid <= 0) return std::nullopt;
  while (parsed.resources.size() < kMaxLines && std::getline(in, line)) {
    if (line.empty() || line.size() > kMaxResourceLength) continue;
    parsed.resources.push_back(line);
  }
  return parsed;
}

bool StillRuns(const Parsed& parsed) { return StartTime(parsed.pid) == parsed.startTime; }

// Removes the files of programs that ended without withdrawing theirs.
void RemoveStale(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != kExtension) continue;
    auto parsed = Parse(entry.path());
    if (!parsed || !StillRuns(*parsed)) fs::remove(entry.path(), ec);
  }
}

}  // namespace

fs::path AnnouncementFolder(const fs::path& stateRoot) { return stateRoot / "run" / "simulators"; }

Announcement::Announcement(fs::path folder, const std::vector<std::string>& resources) {
  const long pid = static_cast<long>(::getpid());
  const auto start = StartTime(pid);
  if (!start) throw std::runtime_error("cannot read this process's start time");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
  // The folder must be this user's own, and no link: whoever else could write
  // there could plant links where the announcement is written.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error("cannot open " + folder.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(dir, 0700) != 0) {
    ::close(dir);
    throw std::runtime_error("refused: " + folder.string() + " does not belong to this user");
  }
  RemoveStale(folder);

  std::string text = std::string(kMagic) + " " + std::to_string(pid) + " " + std::to_string(*start) + "\n";
  for (const std::string& resource : resources) text += resource + "\n";
  // Written whole under a temporary name that this call creates (never through
  // a link, never into a file that was there) and renamed, so a reader never
  // sees half a file.
  const std::string name = std::to_string(pid) + kExtension;
  const std::string temp = std::to_string(pid) + ".tmp";
  ::unlinkat(dir, temp.c_str(), 0);  // a temporary left by an earlier process of this id, or a link
  const int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    ::close(dir);
    throw std::runtime_error("cannot write " + (folder / temp).string() + ": " + std::strerror(errno));
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  const bool renamed = written && ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!renamed) ::unlinkat(dir, temp.c_str(), 0);
  ::close(dir);
  if (!renamed) throw std::runtime_error("cannot write " + (folder / name).string());
  file_ = folder / name;
}

Announcement::~Announcement() {
  std::error_code ec;
  fs::remove(file_, ec);
}

std::vector<std::string> AnnouncedResources(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == kExtension) files.push_back(entry.path());
    if (files.size() == kMaxFiles) break;
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> resources;
  for (const fs::path& file : files) {
    auto parsed = Parse(file);
    if (!parsed || !StillRuns(*parsed)) continue;
    for (std::string& resource : parsed->resources) resources.push_back(std::move(resource));
  }
  return resources;
}

}  // namespace sim
