// What the control adds to one exchange with the controller: ClearRegs (one
// command) and Err (one query) called through the control, created by ProgID
// as clients create it, against the bare viWrite / viRead of the same bytes,
// both to the in-process simulator, on one session each, alternated in either
// order. The simulator keeps no byte log here: its bookkeeping would land in
// whichever batch happened to run when it grew.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "com/activation.h"
#include "common/alternated_ratio.h"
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
    sim::InProcess::Controller().SetLogging(false);
    if (FAILED(com::CreateInstance<rmc7300::IRmc7300>(rmc7300::kProgIdRmc7300, control)) ||
        FAILED(control->Connect(kResource)))
      std::abort();
    int32_t rm = 0;
    control->get_hVisaRM(&rm);
    if (viOpen(static_cast<ViSession>(rm), kResource, VI_NO_LOCK, 0, &bare) < 0) std::abort();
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

// One exchange each, as the benchmarks below repeat them.
void BareCommand(Setup& s) { BareWrite(s.bare, "*CLS"); }

void ControlClearRegs(Setup& s) {
  if (s.control->ClearRegs() != S_OK) std::abort();
}

void BareQuery(Setup& s) {
  char reply[64];
  BareWrite(s.bare, "ERR?");
  ViUInt32 count = 0;
  if (viRead(s.bare, reinterpret_cast<ViBuf>(reply), sizeof reply - 1, &count) < 0) std::abort();
  reply[count] = '\0';
  benchmark::DoNotOptimize(std::atoi(reply));
}

void ControlErr(Setup& s) {
  int16_t err = -1;
  if (s.control->get_Err(&err) != S_OK) std::abort();
  benchmark::DoNotOptimize(err);
}

// Absolute times of each, for reading; the ratios come from the alternated
// benchmarks, which a change of the machine's load hits alike.
template <void (*Exchange)(Setup&)>
void BM_Exchange(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) Exchange(s);
}

template <void (*Measured)(Setup&), void (*Yardstick)(Setup&)>
void BM_Alternated(benchmark::State& state) {
  Setup& s = Shared();
  constexpr int kBatch = 64;
  bench::AlternatedRatio(state, kBatch, [&] { Measured(s); }, [&] { Yardstick(s); });
}

BENCHMARK(BM_Exchange<BareCommand>)->Name("BM_BareCommand");
BENCHMARK(BM_Exchange<ControlClearRegs>)->Name("BM_ControlClearRegs");
BENCHMARK(BM_Exchange<BareQuery>)->Name("BM_BareQuery");
BENCHMARK(BM_Exchange<ControlErr>)->Name("BM_ControlErr");
BENCHMARK(BM_Alternated<ControlClearRegs, BareCommand>)->Name("BM_ClearRegsVsBareCommand");
BENCHMARK(BM_Alternated<ControlErr, BareQuery>)->Name("BM_ErrVsBareQuery");

}  // namespace

BENCHMARK_MAIN();
