#pragma once
// Test support for the control's own objects: a control made directly (so
// that the tests can reach its shared state, its modules and its supplies),
// connected to the in-process simulator. The modules and supplies need the
// build tree's registry and sample catalogue (StateRootWith::RegistryAndCatalogue),
// so that the identification finds ZelBase.
#include <gtest/gtest.h>

#include <string>

#include "com/comptr.h"
#include "control_fixture.h"
#include "module.h"
#include "object_util.h"
#include "rmc7300.h"
#include "sim_fixture.h"
#include "supply.h"

namespace rmc7300::testing {

class ConstructedControlTest : public SimTest {
 public:
  void SetUp() override {
    SimTest::SetUp();
    control_ = MakeConstructed<CRmc7300>();
    ASSERT_TRUE(control_);
  }
  void TearDown() override {
    control_.Reset();
    SimTest::TearDown();
  }

  // Connects the control (log cleared afterwards).
  void Connect(const SimResource& resource = kGpib) {
    ASSERT_EQ(control_->Connect(resource.name), S_OK);
    ClearLog();
  }
  ControlState& State() { return control_->State(); }

  com::ComPtr<CRmc7300> control_;
};

class BoardTest : public ConstructedControlTest {
 public:
  CModule& Module(int node) { return *control_->ModulesCollection()->At(node); }
  CSupply& Supply(int node, int channel) { return *Module(node).Supplies()->At(channel); }

  // Runs the identification of a node through ModuleName; the log is cleared afterwards.
  std::string Identify(int node);
};

}  // namespace rmc7300::testing
