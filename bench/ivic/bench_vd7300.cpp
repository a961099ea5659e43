// What the C layer costs on top of the IVI-COM driver: a voltage level set to
// the value it already has (caching on: no I/O) and a get of a cached
// attribute, each through the C function and as the same call made directly
// on the driver's IviDCPwr interface (Outputs, Item, the property). Both run
// against the in-process simulated controller; the target is at most 1.15.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "com/activation.h"
#include "common/alternated_ratio.h"
#include "com/comptr.h"
#include "ivi_com/ivi_dcpwr.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "vd7300/vd7300.h"

namespace {

constexpr const char* kResource = "SIM0::GPIB::INSTR";
constexpr const char* kChannel = "N1!C1";
constexpr double kLevel = 5.0;

// The build tree's registry, unless the caller names another build.
bool UseBuildTree() { return setenv("RMC7300_BUILD_DIR", RMC_BUILD_DIR, 0) == 0; }

struct Setup {
  Setup() : buildTree(UseBuildTree()), root(true) {
    if (!root.CopyFromBuildState("ProgramData")) Fail("the sample catalogue is not installed");
    sim::InProcess::Enable();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    char rsrc[] = "SIM0::GPIB::INSTR";
    if (vd7300_init(rsrc, VI_TRUE, VI_FALSE, &vi) != VI_SUCCESS) Fail("vd7300_init failed");
    if (FAILED(com::CreateInstance<ivi::IIviDCPwr>(vandrel7300::kProgIdVandrel7300, driver)) ||
        FAILED(driver->Initialize(kResource, VARIANT_TRUE, VARIANT_FALSE, "")))
      Fail("the IVI-COM driver does not initialise");
    // The value is in the shared cache from here on.
    if (vd7300_ConfigureVoltageLevel(vi, kChannel, kLevel) != VI_SUCCESS) Fail("the first set failed");
  }
  ~Setup() {
    vd7300_close(vi);
    if (driver) driver->Close();
    driver.Reset();
    CoUninitialize();
    sim::InProcess::Disable();
  }
  [[noreturn]] static void Fail(const char* why) {
    std::fprintf(stderr, "bench_ivic: %s\n", why);
    std::exit(1);
  }

  bool buildTree;
  os::testing::ScopedStateRoot root;
  ViSession vi = VI_NULL;
  com::ComPtr<ivi::IIviDCPwr> driver;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// ---------------------------------------------------------------- the four calls

void CSetEqual(ViSession vi) {
  if (vd7300_ConfigureVoltageLevel(vi, kChannel, kLevel) != VI_SUCCESS) std::abort();
}

void CGetCached(ViSession vi) {
  ViReal64 value = 0;
  if (vd7300_GetAttributeViReal64(vi, kChannel, VD7300_ATTR_VOLTAGE_LEVEL, &value) != VI_SUCCESS) std::abort();
  benchmark::DoNotOptimize(value);
}

com::ComPtr<ivi::IIviDCPwrOutput> Channel(ivi::IIviDCPwr& driver) {
  com::ComPtr<ivi::IIviDCPwrOutputs> outputs;
  com::ComPtr<ivi::IIviDCPwrOutput> output;
  if (FAILED(driver.get_Outputs(outputs.Put())) || FAILED(outputs->get_Item(kChannel, output.Put()))) std::abort();
  return output;
}

void ComSetEqual(ivi::IIviDCPwr& driver) {
  if (FAILED(Channel(driver)->put_VoltageLevel(kLevel))) std::abort();
}

void ComGetCached(ivi::IIviDCPwr& driver) {
  double value = 0;
  if (FAILED(Channel(driver)->get_VoltageLevel(&value))) std::abort();
  benchmark::DoNotOptimize(value);
}

void BM_C_ConfigureVoltageLevel(benchmark::State& state) {
  const ViSession vi = Shared().vi;
  for (auto _ : state) CSetEqual(vi);
}
BENCHMARK(BM_C_ConfigureVoltageLevel);

void BM_Com_PutVoltageLevel(benchmark::State& state) {
  ivi::IIviDCPwr& driver = *Shared().driver;
  for (auto _ : state) ComSetEqual(driver);
}
BENCHMARK(BM_Com_PutVoltageLevel);

void BM_C_GetAttributeViReal64(benchmark::State& state) {
  const ViSession vi = Shared().vi;
  for (auto _ : state) CGetCached(vi);
}
BENCHMARK(BM_C_GetAttributeViReal64);

void BM_Com_GetVoltageLevel(benchmark::State& state) {
  ivi::IIviDCPwr& driver = *Shared().driver;
  for (auto _ : state) ComGetCached(driver);
}
BENCHMARK(BM_Com_GetVoltageLevel);

// The ratios, C over COM, alternated in batches.
constexpr int kBatch = 200;

void BM_SetEqual_CVsCom(benchmark::State& state) {
  Setup& s = Shared();
  bench::AlternatedRatio(state, kBatch, [&] { CSetEqual(s.vi); }, [&] { ComSetEqual(*s.driver); });
}
BENCHMARK(BM_SetEqual_CVsCom);

void BM_GetCached_CVsCom(benchmark::State& state) {
  Setup& s = Shared();
  bench::AlternatedRatio(state, kBatch, [&] { CGetCached(s.vi); }, [&] { ComGetCached(*s.driver); });
}
BENCHMARK(BM_GetCached_CVsCom);

}  // namespace

BENCHMARK_MAIN();
