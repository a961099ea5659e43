// What a cached attribute costs on its hit path: a Get of the value held in a
// shared 40-byte block, and a Set of the value already held (which stores
// nothing), each against a plain in-process read of 40 bytes. Neither may
// make a system call; the target is at most three times the plain read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "common/alternated_ratio.h"
#include "ivibase/state_cache.h"
#include "os/testing/scoped_state_root.h"

namespace {

constexpr const char* kResource = "GPIB0::5::INSTR";

struct Setup {
  Setup() {
    cache = std::make_unique<ivicom::CStateCache>("VoltageLevel", kResource, "N3!C1");
    cache->SetReal(12.5);
  }
  os::testing::ScopedStateRoot root;
  std::unique_ptr<ivicom::CStateCache> cache;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// The yardstick: a copy of 40 bytes of this process's own memory.
void PlainRead() {
  alignas(8) static unsigned char block[ivicom::kStateBlockSize] = {5};
  unsigned char copy[ivicom::kStateBlockSize];
  benchmark::DoNotOptimize(block);
  std::memcpy(copy, block, sizeof copy);
  benchmark::DoNotOptimize(copy);
}

void BM_PlainRead40Bytes(benchmark::State& state) {
  for (auto _ : state) PlainRead();
}
BENCHMARK(BM_PlainRead40Bytes);

// The two hit paths measured.
void GetHit(ivicom::CStateCache& cache) {
  bool isReal = false;
  double value = cache.GetReal(isReal);
  benchmark::DoNotOptimize(value);
  benchmark::DoNotOptimize(isReal);
}

void EqualSetHit(ivicom::CStateCache& cache) {
  bool stored = cache.SetReal(12.5);
  benchmark::DoNotOptimize(stored);
}

void BM_CachedGet(benchmark::State& state) {
  ivicom::CStateCache& cache = *Shared().cache;
  for (auto _ : state) GetHit(cache);
}
BENCHMARK(BM_CachedGet);

void BM_CachedSetEqual(benchmark::State& state) {
  ivicom::CStateCache& cache = *Shared().cache;
  for (auto _ : state) EqualSetHit(cache);
}
BENCHMARK(BM_CachedSetEqual);

// The ratios against the plain read, alternated in batches.
constexpr int kBatch = 1000;

void BM_CachedGetVsPlainRead(benchmark::State& state) {
  ivicom::CStateCache& cache = *Shared().cache;
  bench::AlternatedRatio(state, kBatch, [&] { GetHit(cache); }, PlainRead);
}
BENCHMARK(BM_CachedGetVsPlainRead);

void BM_CachedSetEqualVsPlainRead(benchmark::State& state) {
  ivicom::CStateCache& cache = *Shared().cache;
  bench::AlternatedRatio(state, kBatch, [&] { EqualSetHit(cache); }, PlainRead);
}
BENCHMARK(BM_CachedSetEqualVsPlainRead);

}  // namespace

BENCHMARK_MAIN();
