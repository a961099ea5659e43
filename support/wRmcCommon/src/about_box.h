#pragma once
// What the About box shows: the version list of the utility programs (in the
// caller's folder) and of the shared libraries (in the shared-components folder).
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wrmccommon {

struct VersionRow {
  std::string program;   // ProductName of the file's version resource
  std::string fileName;  // the file name as listed
  std::string build;     // FileVersion of the file's version resource
  bool operator==(const VersionRow&) const = default;
};

struct AboutBoxContent {
  std::string callerFolder;  // ends in '/'
  std::string sharedFolder;  // ends in '/'
  std::vector<VersionRow> rows;
};

enum class FileHome { CallerFolder, SharedFolder };

struct ListedFile {
  const char* fileName;
  FileHome home;
};

// The five files of the version list, in the order they are shown.
inline constexpr std::array<ListedFile, 5> kListedFiles = {{
    {"wRmcConf", FileHome::CallerFolder},
    {"wRmcNode", FileHome::CallerFolder},
    {"wRmcCal", FileHome::CallerFolder},
    {"libRmc7300.so", FileHome::SharedFolder},
    {"libZelBase.so", FileHome::SharedFolder},
}};

// A folder as the version list joins it with file names: a '/' is appended when
// the text does not end in one, so an empty text becomes "/".
std::string WithTrailingSeparator(std::string_view folder);

// Reads the version resource of every listed file. A file that is missing or
// carries no version resource gives a row with empty program and build cells.
AboutBoxContent BuildAboutBoxContent(std::string_view appBasePath, std::string_view sharedFolder);

// The About box as plain text, for callers without a screen.
std::string AboutBoxText(const AboutBoxContent& content);

}  // namespace wrmccommon
