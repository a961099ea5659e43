#pragma once
// The ratio of two operations' times, measured in alternating batches so that
// a change of the machine's load hits both alike: each benchmark iteration
// runs `batch` calls of one and then `batch` of the other, and the order
// swaps every iteration, so neither side always runs on a cache the other
// warmed or always pays for what the other left behind. The result is the
// counter "ratio" (measured over yardstick); "measured_ns" and "yardstick_ns"
// give each side's time per call, for information: a ratio read beside them
// shows whether it moved with the machine's speed.
#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// `between` runs after both batches of an iteration and is timed by neither:
// bookkeeping (a log to clear, a value to put back) stays out of the ratio.
template <class Measured, class Yardstick, class Between>
void AlternatedRatio(benchmark::State& state, int batch, Measured measured, Yardstick yardstick, Between between) {
  using Clock = std::chrono::steady_clock;
  Clock::duration measuredTime{}, yardstickTime{};
  const auto timed = [batch](auto& call) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) call();
    return Clock::now() - start;
  };
  bool yardstickFirst = true;
  for (auto _ : state) {
    if (yardstickFirst) {
      yardstickTime += timed(yardstick);
      measuredTime += timed(measured);
    } else {
      measuredTime += timed(measured);
      yardstickTime += timed(yardstick);
    }
    yardstickFirst = !yardstickFirst;
    between();
  }
  const auto perCall = [&](Clock::duration total) {
    const double calls = static_cast<double>(state.iterations()) * batch;
    return calls > 0 ? std::chrono::duration<double, std::nano>(total).count() / calls : 0;
  };
  state.counters["measured_ns"] = perCall(measuredTime);
  state.counters["yardstick_ns"] = perCall(yardstickTime);
  state.counters["ratio"] = yardstickTime.count() ? static_cast<double>(measuredTime.count()) /
                                                        static_cast<double>(yardstickTime.count())
                                                  : 0;
}

template <class Measured, class Yardstick>
void AlternatedRatio(benchmark::State& state, int batch, Measured measured, Yardstick yardstick) {
  AlternatedRatio(state, batch, measured, yardstick, [] {});
}

}  // namespace bench
