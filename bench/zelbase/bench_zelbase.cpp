// Catalogue load (what the first Initialize of a process does) over a
// generated ZELDRV.LOG of 256 module types and 500 tracks, against reading and
// parsing that file once. The load should cost at most three times the parse.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "catalogue.h"
#include "com/object.h"
#include "os/known_folders.h"
#include "os/profile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kModuleTypes = 256;
constexpr int kEntries = 500;
// Module types 1-64 list four entries each (entries 1-256); series list the
// rest, so AllTracks is full with 500 tracks.
constexpr int kTypesWithTracks = 64;
constexpr int kSeriesSize = 31;

std::string Numbered(const char* prefix, int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%03d", prefix, n);
  return key;
}

std::string GenerateCatalogue() {
  std::string text = "[ModuleType]\n";
  for (int n = 1; n <= kModuleTypes; ++n) {
    text += Numbered("Type", n) + "=Board Type " + std::to_string(n) + "," + std::to_string(n % 3) + ",";
    if (n <= kTypesWithTracks) {
      const int first = (n - 1) * 4 + 1;
      text += "4," + std::to_string(first) + "," + std::to_string(first + 1) + "," + std::to_string(first + 2) + "," +
              std::to_string(first + 3) + "\n";
    } else {
      text += "2,0,0,0,0\n";
    }
  }
  text += "\n[PSInfo]\n";
  for (int n = 1; n <= kEntries; ++n) {
    const int id = n <= 4 * kTypesWithTracks ? 500 + n : n;
    text += Numbered("Track", n) + "=MODEL" + std::to_string(n) + "-" + std::to_string(n % 7) + "," + std::to_string(id) +
            "," + std::to_string(0x0A50 + n % 16) + ",36.0,37.8,3,0,30000,1.5,1.575,2,0,25000,400.0,30000.0\n";
  }
  text += "\n[PSSeries]\n";
  int series = 1;
  for (int first = 4 * kTypesWithTracks + 1; first <= kEntries; first += kSeriesSize, ++series) {
    const int last = std::min(first + kSeriesSize - 1, kEntries);
    text += Numbered("Series", series) + "=Series " + std::to_string(series) + "," + std::to_string(first) + "," +
            std::to_string(last) + "\n";
  }
  return text;
}

class CatalogueFile {
 public:
  CatalogueFile() : path_(os::TempFolder() / ("bench_zeldrv." + std::to_string(::getpid()) + ".log")) {
    std::ofstream(path_, std::ios::binary) << GenerateCatalogue();
  }
  ~CatalogueFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

const CatalogueFile& File() {
  static const CatalogueFile file;
  return file;
}

// Reading and parsing the file once, as the profile layer does on its first read.
os::profile::Document ReadAndParse(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return os::profile::Document(text);
}

void BM_ReadAndParseOnce(benchmark::State& state) {
  for (auto _ : state) {
    os::profile::Document document = ReadAndParse(File().Path());
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_ReadAndParseOnce)->Unit(benchmark::kMicrosecond);

// The same read and parse, then every module type, series and track made and
// filed into fresh collections.
void BM_InitializeCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    auto moduleTypes = com::MakeObject<zelbase::CModuleTypes>();
    auto seriesTypes = com::MakeObject<zelbase::CSeriesTypes>();
    auto allTracks = com::MakeObject<zelbase::CTracks>();
    const os::profile::Document document = ReadAndParse(File().Path());
    const bool loaded = zelbase::LoadCatalogue(document, {*moduleTypes, *seriesTypes, *allTracks});
    state.PauseTiming();
    if (!loaded || allTracks->Items().Count() != kEntries || moduleTypes->Items().Count() != kModuleTypes) {
      state.SkipWithError("the generated catalogue did not load whole");
    }
    moduleTypes = nullptr;  // releasing the catalogue is not part of Initialize
    seriesTypes = nullptr;
    allTracks = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitializeCatalogue)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual and keeps their real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double parse = reporter.Time("BM_ReadAndParseOnce");
  const double load = reporter.Time("BM_InitializeCatalogue");
  if (parse > 0 && load > 0) {
    std::cout << "Initialize / read-and-parse: " << load / parse << " (target: at most 3)\n";
  }
  benchmark::Shutdown();
  return 0;
}
