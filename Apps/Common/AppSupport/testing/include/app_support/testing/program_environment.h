#pragma once
// What a program's test binary runs in when it creates the real COM servers:
// a state root of its own with the build tree's registry and installed
// catalogue, and COM on the test thread. Register it once per binary:
//   const auto* env = apps::testing::AddProgramEnvironment<apps::testing::ProgramEnvironment>();
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "com/activation.h"
#include "os/testing/scoped_state_root.h"

namespace apps::testing {

class ProgramEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<os::testing::ScopedStateRoot>(true);
    ASSERT_TRUE(root_->CopyFromBuildState("ProgramData"));
    StartUi();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    StopUi();
    root_.reset();
  }
  // The state root of the run.
  const std::filesystem::path& Root() const { return root_->Path(); }

 protected:
  // The user-interface side a window test needs (a QApplication), made before COM.
  virtual void StartUi() {}
  virtual void StopUi() {}

 private:
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
};

template <class Environment>
Environment* AddProgramEnvironment() {
  return static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));
}

}  // namespace apps::testing
