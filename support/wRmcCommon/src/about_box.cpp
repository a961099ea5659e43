/*
 * Builds the About box's version list by joining each listed file name with either the caller's
 * folder or the shared folder and reading that file's version strings. It also renders the result
 * as plain text, one tab-separated row per listed file, below the caption, title and version
 * label.
 */
#include "about_box.h"

#include "dialog_texts.h"
#include "module_version.h"

namespace wrmccommon {

std::string WithTrailingSeparator(std::string_view folder) {
  std::string result(folder);
  // An empty folder becomes "/", "/opt/app" becomes "/opt/app/", and "/opt/app/" stays as it is.
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

AboutBoxContent BuildAboutBoxContent(std::string_view appBasePath, std::string_view sharedFolder) {
  AboutBoxContent content;
  content.callerFolder = WithTrailingSeparator(appBasePath);
  content.sharedFolder = WithTrailingSeparator(sharedFolder);
  for (const ListedFile& file : kListedFiles) {
    const std::string& folder = file.home == FileHome::CallerFolder ? content.callerFolder : content.sharedFolder;
    CModuleVersion version;
    version.Load(folder + file.fileName);
    content.rows.push_back({version.QueryString("ProductName"), file.fileName, version.QueryString("FileVersion")});
  }
  return content;
}

std::string AboutBoxText(const AboutBoxContent& content) {
  std::string text = std::string(texts::kAboutCaption) + "\n" + texts::kAboutTitle + "\n" +
                     texts::kAboutVersionLabel + "\n";
  for (const VersionRow& row : content.rows) {
    // An empty program or build cell prints as "-", so every row keeps three tab-separated
    // columns.
    text += "  " + row.fileName + "\t" + (row.program.empty() ? "-" : row.program) + "\t" +
            (row.build.empty() ? "-" : row.build) + "\n";
  }
  return text;
}

}  // namespace wrmccommon
