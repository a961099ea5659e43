// Catalogue load (what the first Initialize of a process does) over a
// generated ZELDRV.LOG at the catalogue's capacity (256 module types and 500
// tracks), against reading and parsing that file once. The load should cost at
// most three times the parse, both warm (alternated in one run, so the
// machine's load hits both alike) and cold (the first of each in a fresh
// process, where nothing of either path is warm yet).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue.h"
#include "com/object.h"
#include "common/alternated_ratio.h"
#include "os/known_folders.h"
#include "os/profile.h"

extern char** environ;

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

// The read and parse, then every module type, series and track made and filed
// into fresh collections. Releasing them is not part of a load: the caller
// keeps them until it chooses.
struct LoadedCatalogue {
  com::ComPtr<zelbase::CModuleTypes> moduleTypes = com::MakeObject<zelbase::CModuleTypes>();
  com::ComPtr<zelbase::CSeriesTypes> seriesTypes = com::MakeObject<zelbase::CSeriesTypes>();
  com::ComPtr<zelbase::CTracks> allTracks = com::MakeObject<zelbase::CTracks>();
  bool whole = false;
};

LoadedCatalogue Load(const fs::path& path) {
  LoadedCatalogue catalogue;
  const os::profile::Document document = ReadAndParse(path);
  catalogue.whole = zelbase::LoadCatalogue(document, {*catalogue.moduleTypes, *catalogue.seriesTypes,
                                                      *catalogue.allTracks}) &&
                    catalogue.allTracks->Items().Count() == kEntries &&
                    catalogue.moduleTypes->Items().Count() == kModuleTypes;
  return catalogue;
}

void BM_ReadAndParseOnce(benchmark::State& state) {
  for (auto _ : state) {
    os::profile::Document document = ReadAndParse(File().Path());
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_ReadAndParseOnce)->Unit(benchmark::kMicrosecond);

void BM_InitializeCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    LoadedCatalogue catalogue = Load(File().Path());
    state.PauseTiming();
    if (!catalogue.whole) state.SkipWithError("the generated catalogue did not load whole");
    catalogue.moduleTypes = nullptr;
    catalogue.seriesTypes = nullptr;
    catalogue.allTracks = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitializeCatalogue)->Unit(benchmark::kMicrosecond);

// Load over read-and-parse in one run, alternated; the loaded catalogues are
// released between the batches, outside both clocks.
void BM_LoadVsParse(benchmark::State& state) {
  constexpr int kBatch = 4;
  std::vector<LoadedCatalogue> loaded;
  loaded.reserve(kBatch);
  bool whole = true;
  bench::AlternatedRatio(
      state, kBatch, [&] { loaded.push_back(Load(File().Path())); },
      [&] {
        os::profile::Document document = ReadAndParse(File().Path());
        benchmark::DoNotOptimize(document);
      },
      [&] {
        for (const auto& catalogue : loaded) whole = whole && catalogue.whole;
        loaded.clear();
      });
  if (!whole) state.SkipWithError("the generated catalogue did not load whole");
}
BENCHMARK(BM_LoadVsParse)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------- cold, in a fresh process

constexpr const char* kColdFlag = "--cold-first=";

// Run in the child: the first parse, or the first load, of this process;
// prints its time in microseconds.
int ColdChild(const std::string& what, const char* file) {
  const auto start = std::chrono::steady_clock::now();
  bool whole = true;
  if (what == "load") {
    whole = Load(file).whole;
  } else {
    os::profile::Document document = ReadAndParse(file);
    benchmark::DoNotOptimize(document);
  }
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  if (!whole) return 1;
  std::printf("%.3f\n", elapsed.count());
  return 0;
}

// Starts this program afresh for one cold first parse or load; its time in
// microseconds, or a negative number when the child failed.
double ColdRun(const char* what) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string flag = std::string(kColdFlag) + what;
  const std::string file = File().Path().string();
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag.c_str()), const_cast<char*>(file.c_str()),
                  nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  char buffer[64];
  for (ssize_t n; spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtod(out.c_str(), nullptr);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of one cold parse and one cold load, alternating which goes first;
// the ratio of their medians.
void BM_ColdFirstLoadVsParse(benchmark::State& state) {
  std::vector<double> parses, loads;
  for (auto _ : state) {
    const bool parseFirst = parses.size() % 2 == 0;
    const double first = ColdRun(parseFirst ? "parse" : "load");
    const double second = ColdRun(parseFirst ? "load" : "parse");
    if (first < 0 || second < 0) {
      state.SkipWithError("a cold run failed");
      return;
    }
    parses.push_back(parseFirst ? first : second);
    loads.push_back(parseFirst ? second : first);
  }
  const double parse = Median(parses), load = Median(loads);
  state.counters["parse_us"] = parse;
  state.counters["load_us"] = load;
  state.counters["ratio"] = parse > 0 ? load / parse : 0;
}
BENCHMARK(BM_ColdFirstLoadVsParse)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], kColdFlag, std::strlen(kColdFlag)) == 0) {
    return ColdChild(argv[1] + std::strlen(kColdFlag), argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
