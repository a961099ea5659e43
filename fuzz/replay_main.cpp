// Runs a fuzz target over files without libFuzzer (builds with another
// compiler, and the tests of every build): each argument is a file or a folder
// of files, each file one input. The seed corpus and the oracles are checked
// on every test run this way; only the clang build explores new inputs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void RunFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path)) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        RunFile(file);
        ++inputs;
      }
    } else {
      RunFile(path);
      ++inputs;
    }
  }
  if (inputs == 0) {
    std::cerr << "no inputs: give files or folders of files\n";
    return 2;
  }
  std::cout << inputs << " inputs passed\n";
  return 0;
}
