// The IVI-COM driver's VoltageLevel set on one channel, created by ProgID as
// clients create it, against the in-process simulator:
//  - the same value again and again with caching on: nothing on the wire
//    after the first (counter "bytes_after_first", target 0);
//  - a new value each time, against the control's Supply Voltage set of the
//    same value on the same channel and simulator, alternated in batches so
//    a change of the machine's load hits both alike (counter "ratio", target
//    at most 1.30);
//  - the bytes a typical workload puts on the wire with caching on against
//    off (counter "ratio", for information);
//  - Initialize and Close of a driver with all 144 outputs (36 nodes of 4
//    channels named by the DriverSetup's HashCode) against the same with 2
//    outputs, alternated (counter "ratio", target at most 3): what an output
//    costs beyond the exchanges with the controller, its state caches above all.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "com/activation.h"
#include "common/simulated_driver.h"
#include "common/alternated_ratio.h"
#include "com/variant.h"
#include "os/testing/scoped_state_root.h"
#include "rmc7300/rmc7300_tlb.h"
#include "sim/in_process.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace {

constexpr const char* kResource = "SIM0::GPIB::INSTR";
constexpr const char* kChannel = "N1!C1";  // a JOX18-3 on an analogue board: up to 18 V

using bench::Check;

template <class I>
com::ComPtr<I> Query(IUnknown* object) {
  com::ComPtr<I> result;
  Check(com::QueryInterface(object, result.Put()));
  return result;
}

struct Setup : bench::SimulatedDriver {
  Setup() : SimulatedDriver(kResource, kChannel) {
    Check(com::CreateInstance<rmc7300::IRmc7300>(rmc7300::kProgIdRmc7300, control));
    Check(control->Connect(kResource));
    com::ComPtr<IDispatch> module, supplyObject;
    Check(control->get_Modules(com::Variant(int16_t{1}), module.Put()));
    std::string name;
    Check(Query<rmc7300::IModule>(module.Get())->get_ModuleName(&name));
    Check(Query<rmc7300::IModule>(module.Get())->get_Supplies(com::Variant(int16_t{1}), supplyObject.Put()));
    supply = Query<rmc7300::ISupply>(supplyObject.Get());
    Check(supply->put_Voltage(0.5));  // the control's first set also switches the board to remote
  }

  com::ComPtr<rmc7300::IRmc7300> control;
  com::ComPtr<rmc7300::ISupply> supply;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Bytes the simulator received while `work` ran.
template <class Work>
size_t BytesOf(Work&& work) {
  sim::Controller& model = sim::InProcess::Controller();
  model.ClearLog();
  model.SetLogging(true);
  work();
  model.SetLogging(false);
  const size_t bytes = model.ReceivedBytes().size();
  model.ClearLog();
  return bytes;
}

// A new value on each call, always within the channel's range.
double NextValue() {
  static int step = 0;
  step = (step + 1) % 1000;
  return 1.0 + step * 0.01;
}

void BM_DriverSameValue(benchmark::State& state) {
  Setup& s = Shared();
  Check(s.output->put_VoltageLevel(7.25));
  size_t bytes = 0;
  for (auto _ : state) bytes += BytesOf([&] { Check(s.output->put_VoltageLevel(7.25)); });
  state.counters["bytes_after_first"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DriverSameValue);

void BM_DriverNewValue(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) Check(s.output->put_VoltageLevel(NextValue()));
}
BENCHMARK(BM_DriverNewValue);

void BM_ControlNewValue(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) Check(s.supply->put_Voltage(NextValue()));
}
BENCHMARK(BM_ControlNewValue);

// The driver's new-value set over the control's, alternated in batches. Both
// address the same channel, so neither sends a selection.
void BM_DriverVsControlNewValue(benchmark::State& state) {
  constexpr int kBatch = 200;
  Setup& s = Shared();
  bench::AlternatedRatio(
      state, kBatch, [&] { Check(s.output->put_VoltageLevel(NextValue())); },
      [&] { Check(s.supply->put_Voltage(NextValue())); });
}
BENCHMARK(BM_DriverVsControlNewValue);

// Set, read back, enable and measure on four channels, 100 times: bytes on
// the wire with caching on over caching off.
void BM_IviWorkloadBytes(benchmark::State& state) {
  Setup& s = Shared();
  com::ComPtr<vandrel7300::IVandrel7300Outputs> outputs;
  Check(s.driver->get_Outputs(outputs.Put()));
  com::ComPtr<vandrel7300::IVandrel7300Output> channels[4];
  for (int c = 0; c < 4; ++c) Check(outputs->get_Item("N7!C" + std::to_string(c + 1), channels[c].Put()));
  auto operation = Query<ivi::IIviDriverOperation>(s.driver.Get());
  auto workload = [&] {
    for (int round = 0; round < 100; ++round)
      for (auto& channel : channels) {
        double value = 0;
        Check(channel->put_VoltageLevel(5.0));
        Check(channel->get_VoltageLevel(&value));
        Check(channel->put_Enabled(VARIANT_TRUE));
        Check(channel->Measure(vandrel7300::Vandrel7300MeasurementVoltage, &value));
      }
  };
  double on = 0, off = 0;
  for (auto _ : state) {
    Check(operation->put_Cache(VARIANT_TRUE));
    on += static_cast<double>(BytesOf(workload));
    Check(operation->put_Cache(VARIANT_FALSE));
    off += static_cast<double>(BytesOf(workload));
  }
  Check(operation->put_Cache(VARIANT_TRUE));
  state.counters["ratio"] = off ? on / off : 0;
  state.counters["bytes_on"] = on / static_cast<double>(state.iterations());
  state.counters["bytes_off"] = off / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IviWorkloadBytes)->Iterations(3);

// Initialize and Close with 144 outputs over the same with 2, on the simulated
// controller in this process (not Simulate, whose caches are its own).
void BM_InitializeAllOutputsVsTwo(benchmark::State& state) {
  Shared();
  com::ComPtr<vandrel7300::IVandrel7300> all, two;
  Check(com::CreateInstance<vandrel7300::IVandrel7300>(vandrel7300::kProgIdVandrel7300, all));
  Check(com::CreateInstance<vandrel7300::IVandrel7300>(vandrel7300::kProgIdVandrel7300, two));
  const std::string allOutputs = "DriverSetup=HashCode:" + std::string(36, 'F');
  const std::string twoOutputs = "DriverSetup=HashCode:C";  // N1!C1 and N1!C2
  auto cycle = [](vandrel7300::IVandrel7300* driver, const std::string& options, int32_t outputs) {
    Check(driver->Initialize(kResource, VARIANT_FALSE, VARIANT_FALSE, options));
    com::ComPtr<vandrel7300::IVandrel7300Outputs> collection;
    Check(driver->get_Outputs(collection.Put()));
    int32_t count = 0;
    Check(collection->get_Count(&count));
    if (count != outputs) std::abort();
    Check(driver->Close());
  };
  bench::AlternatedRatio(
      state, 3, [&] { cycle(all.Get(), allOutputs, 144); }, [&] { cycle(two.Get(), twoOutputs, 2); });
}
BENCHMARK(BM_InitializeAllOutputsVsTwo)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
