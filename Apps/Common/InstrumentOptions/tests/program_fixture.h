#pragma once
// What a utility program has around the dialog: the build tree's registry in
// a state root of its own, COM on the test thread, the simulated controller
// behind the VISA library, no stored DevName yet, and a DeviceOptions object
// of the wRmcCommon server.
#include <gtest/gtest.h>

#include "com/activation.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "wrmccommon/wrmccommon_tlb.h"

namespace options::testing {

class ProgramSurroundings {
 public:
  // Call from SetUp inside ASSERT_NO_FATAL_FAILURE.
  void Start() {
    ASSERT_TRUE(SUCCEEDED(coInit_.Result()));
    sim::InProcess::Enable();
    // Start without our settings, whatever the copied registry holds.
    os::reg::DeleteKey(os::reg::Hive::CurrentUser, wrmccommon::kUtilitiesSettingsKey);
    ASSERT_EQ(com::CreateInstance(wrmccommon::kProgIdDeviceOptions, deviceOptions), S_OK);
  }
  // Call from TearDown.
  void Stop() { sim::InProcess::Disable(); }

 private:
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize coInit_;

 public:
  com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions;
};

}  // namespace options::testing
