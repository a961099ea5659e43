#pragma once
// Whole files as text, for tests that prepare or check what a component keeps
// on disk.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace os::testing {

// The bytes of `file`; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces `file` with `text`, making its folder first.
inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace os::testing
