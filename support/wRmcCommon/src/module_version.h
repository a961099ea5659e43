#pragma once
// Reader of the version resource that our programs and libraries carry: a
// section ".rmc_version" in the ELF file holding NUL-terminated key/value
// pairs ("ProductName", "FileVersion", ...). The file is parsed, never loaded,
// so a program's version can be read as well as a library's.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace wrmccommon {

class CModuleVersion {
 public:
  // Reads the version resource of `path`; false when the file cannot be read,
  // is no ELF file or carries no version resource.
  bool Load(const std::filesystem::path& path);

  // The text stored under `key`; empty when nothing is loaded or the key is missing.
  std::string QueryString(std::string_view key) const;

  static constexpr const char* kSectionName = ".rmc_version";

 private:
  std::map<std::string, std::string, std::less<>> strings_;
};

// Parses the section contents: key\0value\0key\0value\0... An incomplete pair
// at the end is dropped.
std::map<std::string, std::string, std::less<>> ParseVersionStrings(std::string_view section);

}  // namespace wrmccommon
