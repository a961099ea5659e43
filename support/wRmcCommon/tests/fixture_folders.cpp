/*
 * Builds a unique temporary tree with a programs folder and a shared folder. It copies the one
 * fixture program and the one fixture library into them under the file names the About box looks
 * for, and removes the whole tree on destruction.
 */
#include "fixture_folders.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace wrmccommon::testing {

namespace fs = std::filesystem;

FixtureFolders::FixtureFolders() {
  std::string pattern = (fs::temp_directory_path() / "wrmccommon-fixtures-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of a std::string is
  // passed. On failure it throws, so no half-built fixture is ever used.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  root_ = pattern;
  // A blank in the path, as program folders often have.
  programs_ = root_ / "Utility Programs";
  shared_ = root_ / "shared";
  fs::create_directories(programs_);
  fs::create_directories(shared_);
  fs::copy_file(WRMC_FIXTURE_PROGRAM, programs_ / "wRmcConf");
  fs::copy_file(WRMC_FIXTURE_PROGRAM, programs_ / "wRmcCal");
  fs::copy_file(WRMC_FIXTURE_LIBRARY, shared_ / "libRmc7300.so");
  fs::copy_file(WRMC_FIXTURE_LIBRARY, shared_ / "libZelBase.so");
}

FixtureFolders::~FixtureFolders() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(root_, ignored);
}

}  // namespace wrmccommon::testing
