#pragma once
// Temporary folders holding copies of the fixture program and library under the
// names that the About box lists.
#include <filesystem>

namespace wrmccommon::testing {

class FixtureFolders {
 public:
  FixtureFolders();
  ~FixtureFolders();
  FixtureFolders(const FixtureFolders&) = delete;
  FixtureFolders& operator=(const FixtureFolders&) = delete;

  // Holds wRmcConf and wRmcCal (wRmcNode is left out on purpose).
  const std::filesystem::path& Programs() const { return programs_; }
  // Holds libRmc7300.so and libZelBase.so.
  const std::filesystem::path& Shared() const { return shared_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path programs_;
  std::filesystem::path shared_;
};

inline constexpr const char* kProgramProduct = "RMC7300 Configuration Wizard";
inline constexpr const char* kProgramVersion = "2.3.0.7";
inline constexpr const char* kLibraryProduct = "RMC7300 \"Controller\" Control";
inline constexpr const char* kLibraryVersion = "1.1.0";

}  // namespace wrmccommon::testing
