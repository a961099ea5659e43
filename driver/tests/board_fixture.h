#pragma once
// Test support for the modules and supplies: a control made directly (so the
// tests can reach its shared state), connected to the in-process simulator,
// with COM initialised and the build tree's registry and sample catalogue in
// a temporary state root, so that the identification finds ZelBase.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "module.h"
#include "rmc7300.h"
#include "sim_fixture.h"
#include "supply.h"

namespace rmc7300::testing {

constexpr HRESULT MessageHr(uint32_t number) { return static_cast<HRESULT>(0x800A0000u | number); }

class BoardTest : public SimTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // Connects the control (log cleared afterwards).
  void Connect(const SimResource& resource = kGpib);
  ControlState& State() { return control_->State(); }
  CModule& Module(int node) { return *control_->ModulesCollection()->At(node); }
  CSupply& Supply(int node, int channel) { return *Module(node).Supplies()->At(channel); }

  // Runs the identification of a node through ModuleName; the log is cleared afterwards.
  std::string Identify(int node);

  com::ComPtr<CRmc7300> control_;
};

}  // namespace rmc7300::testing
