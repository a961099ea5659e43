// A full scan of the simulator's default board layout by the node checker,
// through the Rmc7300 control on the serial line of the simulator's server
// (a pseudo-terminal), compared with the time its bytes need on a 19200-baud
// wire: 10 bits per byte, requests and replies one after the other.
//
// Paced: the server paces every byte at the wire rate, so the scan can never
// beat the wire; ratio = scan time / wire time of the scan's own bytes.
// Unpaced: the same scan without pacing is what the software itself adds to
// the wire time; ratio = (wire time + that) / wire time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "com/activation.h"
#include "com_services.h"
#include "gpib.h"
#include "grid.h"
#include "lookups.h"
#include "os/testing/scoped_state_root.h"
#include "sim/controller.h"
#include "sim/layout.h"
#include "sim/server.h"

namespace {

class QuietBoxes : public nodechecker::MessageBoxes {
 public:
  void ShowErrorBox(int32_t code, const std::string& message) override {
    std::fprintf(stderr, "scan error %d: %s\n", code, message.c_str());
    std::abort();
  }
  void ShowAboutBox(const std::string&) override {}
};

class NoEvents : public nodechecker::EventPump {
 public:
  void DoEvents() override {}
  void ShowState() override {}
};

struct Setup {
  Setup() {
    setenv("RMC7300_BUILD_DIR", RMC_BUILD_DIR, 0);
    root = std::make_unique<os::testing::ScopedStateRoot>(true);
    if (!root->CopyFromBuildState("ProgramData")) std::abort();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (bool paced : {false, true}) {
      auto& line = lines[paced ? 1 : 0];
      line.controller = std::make_shared<sim::Controller>(sim::Layout::Default());
      line.options.throttle = paced;
      line.server = std::make_unique<sim::Server>(line.controller, line.options);
    }
    catalogue = nodechecker::CreateZelBaseCatalogue();
    lookups = std::make_unique<nodechecker::Lookups>(*catalogue, boxes);
    grid = std::make_unique<nodechecker::CGrid>(*lookups, nullptr);
    grid->SetNodeFineView(false);
    grid->Initialize(9000);
    gpib = std::make_unique<nodechecker::CGpib>(nodechecker::CreateRmc7300Control(),
                                                nodechecker::CGpib::Services{timeout, *lookups, boxes, window, pump});
  }

  std::unique_ptr<os::testing::ScopedStateRoot> root;
  struct Line {
    sim::ServerOptions options;
    std::shared_ptr<sim::Controller> controller;
    std::unique_ptr<sim::Server> server;
  };
  Line lines[2];  // unpaced, paced
  QuietBoxes boxes;
  NoEvents pump;
  nodechecker::WindowState window;
  nodechecker::VisaSessionTimeout timeout;
  std::unique_ptr<nodechecker::Catalogue> catalogue;
  std::unique_ptr<nodechecker::Lookups> lookups;
  std::unique_ptr<nodechecker::CGrid> grid;
  std::unique_ptr<nodechecker::CGpib> gpib;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// One scan; returns its time in seconds and its bytes on the wire.
std::pair<double, double> Scan(Setup& s, Setup::Line& line) {
  auto& control = s.gpib->RMC();
  control.Connect(line.server->SerialResource());
  control.Initialize();
  // Initialize ends with a command that may still be on the paced wire: one
  // query and its reply bring the line to rest before the clock starts, so
  // the time and the byte count are the scan's own.
  control.SetString("*STB?");
  control.GetString();
  line.controller->ClearLog();
  const auto start = std::chrono::steady_clock::now();
  s.gpib->NodeSearch(*s.grid);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto bytes = line.controller->ReceivedBytes().size() + line.controller->SentBytes().size();
  control.Disconnect();
  if (s.window.infoText.find("HashCode=CCC0CFFEF") == std::string::npos) std::abort();
  return {elapsed.count(), static_cast<double>(bytes)};
}

void BM_FullScan(benchmark::State& state) {
  Setup& s = Shared();
  const bool paced = state.range(0) != 0;
  double scanSeconds = 0;
  double wireSeconds = 0;
  double bytes = 0;
  auto& line = s.lines[paced ? 1 : 0];
  const double byteSeconds = std::chrono::duration<double>(line.options.ByteTime()).count();
  for (auto _ : state) {
    const auto [seconds, scanBytes] = Scan(s, line);
    state.SetIterationTime(seconds);
    scanSeconds += seconds;
    wireSeconds += scanBytes * byteSeconds;
    bytes = scanBytes;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bytes"] = bytes;
  state.counters["wire_ms"] = 1000.0 * wireSeconds / n;
  state.counters["scan_ms"] = 1000.0 * scanSeconds / n;
  state.counters["ratio"] = paced ? scanSeconds / wireSeconds : (wireSeconds + scanSeconds) / wireSeconds;
  state.SetLabel(paced ? "paced at 19200 baud" : "unpaced: software time added to the wire");
}
BENCHMARK(BM_FullScan)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
