// What a caller of the IVI-COM driver pays for a cached attribute: the
// VoltageLevel get of a channel whose value the cache holds, and a put of the
// value it already holds (which sends nothing), each on the output interface a
// client keeps, against that output's OPType get, a plain property of the same
// object that takes no lock and does no I/O. Each pair is alternated in
// batches; the counter "ratio" is cached member over plain property.
#include <benchmark/benchmark.h>

#include "common/alternated_ratio.h"
#include "common/simulated_driver.h"

namespace {

constexpr const char* kResource = "SIM0::GPIB::INSTR";
constexpr const char* kChannel = "N1!C1";
constexpr double kLevel = 5.0;

using bench::Check;

// The value is in the cache from the first put on.
struct Setup : bench::SimulatedDriver {
  Setup() : SimulatedDriver(kResource, kChannel) { Check(output->put_VoltageLevel(kLevel)); }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void PlainProperty(vandrel7300::IVandrel7300Output& output) {
  int32_t type = 0;
  Check(output.get_OPType(&type));
  benchmark::DoNotOptimize(type);
}

void CachedGet(vandrel7300::IVandrel7300Output& output) {
  double level = 0;
  Check(output.get_VoltageLevel(&level));
  benchmark::DoNotOptimize(level);
}

void EqualSet(vandrel7300::IVandrel7300Output& output) { Check(output.put_VoltageLevel(kLevel)); }

template <void (*Call)(vandrel7300::IVandrel7300Output&)>
void BM_Call(benchmark::State& state) {
  vandrel7300::IVandrel7300Output& output = *Shared().output;
  for (auto _ : state) Call(output);
}
BENCHMARK(BM_Call<PlainProperty>)->Name("BM_OutputOPType");
BENCHMARK(BM_Call<CachedGet>)->Name("BM_OutputCachedVoltageGet");
BENCHMARK(BM_Call<EqualSet>)->Name("BM_OutputEqualVoltageSet");

constexpr int kBatch = 500;

template <void (*Measured)(vandrel7300::IVandrel7300Output&)>
void BM_VsOPType(benchmark::State& state) {
  vandrel7300::IVandrel7300Output& output = *Shared().output;
  bench::AlternatedRatio(state, kBatch, [&] { Measured(output); }, [&] { PlainProperty(output); });
}
BENCHMARK(BM_VsOPType<CachedGet>)->Name("BM_CachedVoltageGetVsOPType");
BENCHMARK(BM_VsOPType<EqualSet>)->Name("BM_EqualVoltageSetVsOPType");

}  // namespace

BENCHMARK_MAIN();
