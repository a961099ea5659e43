#pragma once
// Test support for the C surface: a state root with the build tree's registry
// and catalogue, the in-process simulated controller, and sessions opened as
// a C client opens them. COM is left to the library (the test thread has not
// initialised it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/testing/state_root_environment.h"
#include "sim/controller.h"
#include "sim/in_process.h"
#include "vd7300/vd7300.h"

namespace vd7300::testing {

inline constexpr const char* kGpib = "SIM0::GPIB::INSTR";
inline constexpr const char* kSerial = "SIM0::ASRL::INSTR";

using StateRootEnvironment = os::testing::StateRootEnvironment;

// The error kept for a session (VI_NULL: of a failed init on this thread).
struct StoredError {
  ViStatus code = 0;
  std::string description;
};
inline StoredError TakeError(ViSession vi) {
  StoredError error;
  char text[2048] = {};
  vd7300_GetError(vi, &error.code, sizeof text, text);
  error.description = text;
  return error;
}

class WrapperTest : public ::testing::Test {
 public:
  void SetUp() override { sim::InProcess::Enable(); }
  void TearDown() override {
    for (ViSession vi : sessions_) vd7300_close(vi);
    sim::InProcess::Disable();
  }

  sim::Controller& Sim() { return sim::InProcess::Controller(); }
  std::vector<std::string> Messages() { return Sim().Messages(); }

  // A session with IDQuery, no reset; closed by TearDown unless closed before.
  ViSession Open(const std::string& options = {}, const std::string& resource = kGpib) {
    ViSession vi = VI_NULL;
    std::string rsrc = resource, opts = options;
    const ViStatus status = vd7300_InitWithOptions(rsrc.data(), VI_TRUE, VI_FALSE, opts.data(), &vi);
    EXPECT_EQ(status, VI_SUCCESS) << TakeError(VI_NULL).description;
    if (status == VI_SUCCESS) sessions_.push_back(vi);
    Sim().ClearLog();
    return vi;
  }
  // Forgets a session that the test closed itself.
  void Forget(ViSession vi) { std::erase(sessions_, vi); }

 private:
  std::vector<ViSession> sessions_;
};

}  // namespace vd7300::testing
