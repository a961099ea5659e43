#pragma once
// For the utility programs' tests that create the servers by ProgID: COM on
// the test thread and a state root with the build tree's registry and its
// installed catalogue.
#include <gtest/gtest.h>

#include <memory>

#include "com/activation.h"
#include "os/testing/scoped_state_root.h"

namespace apps::testing {

class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<os::testing::ScopedStateRoot>(true);
    ASSERT_TRUE(root_->CopyFromBuildState("ProgramData"));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    root_.reset();
  }

 private:
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
};

}  // namespace apps::testing
