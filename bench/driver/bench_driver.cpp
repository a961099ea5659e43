// What the control adds to one exchange with the controller: ClearRegs (one
// command) and Err (one query) called through the control, created by ProgID
// as clients create it, against the bare viWrite / viRead of the same bytes,
// both to the in-process simulator.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "com/activation.h"
#include "os/testing/scoped_state_root.h"
#include "rmc7300/rmc7300_tlb.h"
#include "sim/in_process.h"
#include "visa/visa.h"

namespace {

constexpr const char* kResource = "SIM0::GPIB::INSTR";

struct Setup {
  Setup() {
    setenv("RMC7300_BUILD_DIR", RMC_BUILD_DIR, 0);
    root = std::make_unique<os::testing::ScopedStateRoot>(true);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    sim::InProcess::Enable();
    if (FAILED(com::CreateInstance<rmc7300::IRmc7300>(rmc7300::kProgIdRmc7300, control)) ||
        FAILED(control->Connect(kResource)))
      std::abort();
    int32_t rm = 0;
    control->get_hVisaRM(&rm);
    if (viOpen(static_cast<ViSession>(rm), kResource, VI_NO_LOCK, 0, &bare) < 0) std::abort();
  }
  // The simulator keeps a log of every byte; keep it from growing without end.
  static void Trim(int64_t iteration) {
    if (iteration % 4096 == 0) sim::InProcess::Controller().ClearLog();
  }

  std::unique_ptr<os::testing::ScopedStateRoot> root;
  com::ComPtr<rmc7300::IRmc7300> control;
  ViSession bare = 0;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BareWrite(ViSession session, const char* text) {
  ViUInt32 written = 0;
  if (viWrite(session, reinterpret_cast<ViConstBuf>(text), static_cast<ViUInt32>(std::strlen(text)), &written) < 0)
    std::abort();
}

void BM_BareCommand(benchmark::State& state) {
  Setup& s = Shared();
  int64_t i = 0;
  for (auto _ : state) {
    BareWrite(s.bare, "*CLS");
    Setup::Trim(++i);
  }
}

void BM_ControlClearRegs(benchmark::State& state) {
  Setup& s = Shared();
  int64_t i = 0;
  for (auto _ : state) {
    if (s.control->ClearRegs() != S_OK) std::abort();
    Setup::Trim(++i);
  }
}

void BM_BareQuery(benchmark::State& state) {
  Setup& s = Shared();
  char reply[32768];
  int64_t i = 0;
  for (auto _ : state) {
    BareWrite(s.bare, "ERR?");
    ViUInt32 count = 0;
    if (viRead(s.bare, reinterpret_cast<ViBuf>(reply), 32767, &count) < 0) std::abort();
    benchmark::DoNotOptimize(std::atoi(reply));
    Setup::Trim(++i);
  }
}

void BM_ControlErr(benchmark::State& state) {
  Setup& s = Shared();
  int64_t i = 0;
  for (auto _ : state) {
    int16_t err = -1;
    if (s.control->get_Err(&err) != S_OK) std::abort();
    benchmark::DoNotOptimize(err);
    Setup::Trim(++i);
  }
}

BENCHMARK(BM_BareCommand);
BENCHMARK(BM_ControlClearRegs);
BENCHMARK(BM_BareQuery);
BENCHMARK(BM_ControlErr);

}  // namespace

BENCHMARK_MAIN();
