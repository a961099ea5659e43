#pragma once
// For the programs' window tests: the test program's Qt Widgets application
// (kept for the whole program), then COM with the build tree's registry and
// catalogue. Needs os_testing_qt.
#include "app_services/testing/com_environment.h"
#include "os/testing/qt/modal_dialog.h"

namespace apps::testing {

class QtComEnvironment : public ComEnvironment {
 public:
  explicit QtComEnvironment(const char* programName) : programName_(programName) {}
  void SetUp() override {
    os::testing::qt::StartApplication(programName_);
    ComEnvironment::SetUp();
  }

 private:
  const char* programName_;
};

}  // namespace apps::testing
