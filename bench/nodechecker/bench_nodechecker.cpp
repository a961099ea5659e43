// A full scan of the simulator's default board layout by the node checker,
// through the Rmc7300 control on the serial line of the simulator's server
// (a pseudo-terminal) paced at the 19200-baud wire rate, so the scan can never
// beat the wire.
//
// Reported: the scan's exact byte count and number of exchanges (a change
// that adds exchanges shows there, whatever the machine's load), the wire time
// of those bytes (10 bits per byte, requests and replies one after the other),
// and the time the scan takes above the wire per exchange, against the wire
// time per exchange (ratio).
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
    line.controller = std::make_shared<sim::Controller>(sim::Layout::Default());
    line.options.throttle = true;
    line.server = std::make_unique<sim::Server>(line.controller, line.options);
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
  Line line;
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

struct ScanResult {
  double seconds;
  size_t bytes;
  size_t exchanges;
};

// One scan: its time, its bytes on the wire and its exchanges (messages sent).
ScanResult Scan(Setup& s, Setup::Line& line) {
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
  const size_t bytes = line.controller->ReceivedBytes().size() + line.controller->SentBytes().size();
  const size_t exchanges = line.controller->Messages().size();
  control.Disconnect();
  if (s.window.infoText.find("HashCode=CCC0CFFEF") == std::string::npos) std::abort();
  return {elapsed.count(), bytes, exchanges};
}

void BM_FullScan(benchmark::State& state) {
  Setup& s = Shared();
  auto& line = s.line;
  const double byteSeconds = std::chrono::duration<double>(line.options.ByteTime()).count();
  double scanSeconds = 0;
  double wireSeconds = 0;
  ScanResult last{};
  for (auto _ : state) {
    last = Scan(s, line);
    state.SetIterationTime(last.seconds);
    scanSeconds += last.seconds;
    wireSeconds += static_cast<double>(last.bytes) * byteSeconds;
  }
  const double n = static_cast<double>(state.iterations());
  const double exchanges = static_cast<double>(last.exchanges);
  state.counters["bytes"] = static_cast<double>(last.bytes);
  state.counters["exchanges"] = exchanges;
  state.counters["wire_ms"] = 1000.0 * wireSeconds / n;
  state.counters["scan_ms"] = 1000.0 * scanSeconds / n;
  state.counters["above_wire_us_per_exchange"] = 1e6 * (scanSeconds - wireSeconds) / n / exchanges;
  state.counters["wire_us_per_exchange"] = 1e6 * wireSeconds / n / exchanges;
  state.counters["ratio"] = (scanSeconds - wireSeconds) / wireSeconds;
  state.SetLabel("paced at 19200 baud");
}
BENCHMARK(BM_FullScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
