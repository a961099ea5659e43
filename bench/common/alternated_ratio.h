#pragma once
// The ratio of two operations' times, measured in alternating batches so that
// a change of the machine's load hits both alike: each benchmark iteration
// runs `batch` calls of the yardstick, then `batch` of the measured one. The
// result is the counter "ratio" (measured over yardstick).
#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

template <class Measured, class Yardstick>
void AlternatedRatio(benchmark::State& state, int batch, Measured measured, Yardstick yardstick) {
  using Clock = std::chrono::steady_clock;
  Clock::duration measuredTime{}, yardstickTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) yardstick();
    const auto t1 = Clock::now();
    for (int i = 0; i < batch; ++i) measured();
    const auto t2 = Clock::now();
    yardstickTime += t1 - t0;
    measuredTime += t2 - t1;
  }
  state.counters["ratio"] = yardstickTime.count() ? static_cast<double>(measuredTime.count()) /
                                                        static_cast<double>(yardstickTime.count())
                                                  : 0;
}

}  // namespace bench
