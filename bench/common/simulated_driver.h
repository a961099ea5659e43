#pragma once
// What the IVI driver's benchmarks share: the build tree's registry and sample
// catalogue on a state root of their own, a multithreaded COM apartment, the
// in-process simulated controller without its byte log, and a driver
// initialised on it with one of its outputs at hand.
#include <cstdlib>
#include <memory>

#include "com/activation.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace bench {

// A benchmark cannot go on after a failed call.
inline void Check(HRESULT hr) {
  if (FAILED(hr)) std::abort();
}

struct SimulatedDriver {
  SimulatedDriver(const char* resource, const char* channel) {
    setenv("RMC7300_BUILD_DIR", RMC_BUILD_DIR, 0);
    root = std::make_unique<os::testing::ScopedStateRoot>(true);
    if (!root->CopyFromBuildState("ProgramData")) std::abort();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    sim::InProcess::Enable();
    sim::InProcess::Controller().SetLogging(false);
    Check(com::CreateInstance<vandrel7300::IVandrel7300>(vandrel7300::kProgIdVandrel7300, driver));
    Check(driver->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, ""));
    com::ComPtr<vandrel7300::IVandrel7300Outputs> outputs;
    Check(driver->get_Outputs(outputs.Put()));
    Check(outputs->get_Item(channel, output.Put()));
  }

  std::unique_ptr<os::testing::ScopedStateRoot> root;
  com::ComPtr<vandrel7300::IVandrel7300> driver;
  com::ComPtr<vandrel7300::IVandrel7300Output> output;
};

}  // namespace bench
