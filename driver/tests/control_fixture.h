#pragma once
// The set-up that every test program of the control shares: a state root of
// its own for the whole program (with the build tree's registry, where the
// control and ZelBase are registered, and its sample catalogue, as far as the
// program needs them), COM on the test thread, and controls created by ProgID
// as a host creates them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "com/activation.h"
#include "com/comptr.h"
#include "os/testing/scoped_state_root.h"
#include "rmc7300/rmc7300_tlb.h"

namespace rmc7300::testing {

// The HRESULT of one of the control's numbered messages.
constexpr HRESULT MessageHr(uint32_t number) { return HresultOfMessage(number); }

// What the test program's state root starts with; COM is initialised on the
// test thread whenever the registry is there.
enum class StateRootWith { Nothing, Registry, RegistryAndCatalogue };

// Register once per test program:
//   AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::Registry))
class StateRootEnvironment : public ::testing::Environment {
 public:
  explicit StateRootEnvironment(StateRootWith with) : with_(with) {}

  void SetUp() override {
    root_ = std::make_unique<os::testing::ScopedStateRoot>(with_ != StateRootWith::Nothing);
    if (with_ == StateRootWith::Nothing) return;
    if (with_ == StateRootWith::RegistryAndCatalogue) {
      ASSERT_TRUE(root_->CopyFromBuildState("ProgramData")) << "the sample catalogue is not installed";
    }
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    if (with_ != StateRootWith::Nothing) CoUninitialize();
    root_.reset();
  }

 private:
  StateRootWith with_;
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
};

// A new control, created by ProgID through the COM runtime; null (and a
// failed expectation) when that fails.
inline com::ComPtr<IRmc7300> CreateControl() {
  com::ComPtr<IRmc7300> control;
  EXPECT_EQ(com::CreateInstance<IRmc7300>(kProgIdRmc7300, control), S_OK);
  return control;
}

}  // namespace rmc7300::testing
