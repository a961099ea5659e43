#pragma once
// Running simulator programs tell the other processes of the same user which
// resources they serve: each writes one small file into a folder under the
// state root and removes it when it ends. The VISA resource search lists the
// resources of the programs that still run, so the Instrument Options dialog
// offers them. A file left behind by a program that was killed is ignored
// (the process it names is gone, or is another one with the same id) and is
// cleaned up by the next simulator that starts.
#include <filesystem>
#include <string>
#include <vector>

#include "sim/export.h"

namespace sim {

// The announcement folder below a state root.
SIM_API std::filesystem::path AnnouncementFolder(const std::filesystem::path& stateRoot);

class SIM_API Announcement {
 public:
  // Announces `resources` as served by this process; throws std::runtime_error
  // when the file cannot be written.
  Announcement(std::filesystem::path folder, const std::vector<std::string>& resources);
  ~Announcement();  // withdraws the announcement
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The resources announced in `folder` by processes that still run, in the
// order of their files and lines; none when the folder is missing.
SIM_API std::vector<std::string> AnnouncedResources(const std::filesystem::path& folder);

}  // namespace sim
