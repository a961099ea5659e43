#pragma once
// ProgramEnvironment with the QApplication of a window test (run it with
// QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <memory>

#include "app_support/testing/program_environment.h"

namespace apps::testing {

class QtProgramEnvironment : public ProgramEnvironment {
 protected:
  void StartUi() override {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void StopUi() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace apps::testing
