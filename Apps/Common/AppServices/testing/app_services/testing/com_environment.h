#pragma once
// For the utility programs' tests that create the servers by ProgID: COM on
// the test thread and a state root with the build tree's registry and its
// installed catalogue.
#include <gtest/gtest.h>

#include "com/activation.h"
#include "os/testing/state_root_environment.h"

namespace apps::testing {

class ComEnvironment : public os::testing::StateRootEnvironment {
 public:
  void SetUp() override {
    StateRootEnvironment::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    StateRootEnvironment::TearDown();
  }
};

}  // namespace apps::testing
