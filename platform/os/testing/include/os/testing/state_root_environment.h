#pragma once
// A test program's own state root, set up once for the whole program: the
// build tree's registry (where the servers are registered) and its installed
// sample catalogue. Register it with ::testing::AddGlobalTestEnvironment; a
// program that needs COM on the test thread initialises it in a subclass.
#include <gtest/gtest.h>

#include <memory>

#include "os/testing/scoped_state_root.h"

namespace os::testing {

class StateRootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<ScopedStateRoot>(true);
    ASSERT_TRUE(root_->CopyFromBuildState("ProgramData")) << "the sample catalogue is not installed";
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<ScopedStateRoot> root_;
};

}  // namespace os::testing
