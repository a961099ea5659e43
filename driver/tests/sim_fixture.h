#pragma once
// Test support: the in-process simulated controller behind the SIM0
// resources, a fresh model per test, and the transfers it received.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/in_process.h"
#include "sim/layout.h"

namespace rmc7300::testing {

// The three simulated resources and the interface type each reports.
struct SimResource {
  const char* name;
  uint16_t interfaceType;
  bool serial;
};
inline constexpr SimResource kGpib{"SIM0::GPIB::INSTR", 1, false};
inline constexpr SimResource kSerial{"SIM0::ASRL::INSTR", 4, true};
inline constexpr SimResource kUsb{"SIM0::USB::INSTR", 7, false};
inline const SimResource kSimResources[] = {kGpib, kSerial, kUsb};

inline std::ostream& operator<<(std::ostream& out, const SimResource& r) { return out << r.name; }
inline std::string ResourceLabel(const ::testing::TestParamInfo<SimResource>& info) {
  return info.param.serial ? "Serial" : info.param.interfaceType == 1 ? "Gpib" : "Usb";
}

// One host-to-controller transfer as the controller saw it.
struct Transfer {
  std::string bytes;
  bool end = false;  // the last byte carried END
  bool operator==(const Transfer&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Transfer& t);

// How a command travels on a resource: with "\n" on serial, with END elsewhere.
Transfer Framed(const SimResource& resource, const std::string& command);

class SimTest : public ::testing::Test {
 public:
  void SetUp() override { StartSim(sim::Layout::Default()); }
  void TearDown() override { sim::InProcess::Disable(); }

  // A fresh model with this layout; the log starts empty.
  void StartSim(sim::Layout layout);
  sim::Controller& Sim() { return sim::InProcess::Controller(); }

  // Transfers received since the last ClearLog.
  std::vector<Transfer> Received() const;
  // Complete messages received since the last ClearLog.
  std::vector<std::string> Messages() const { return sim::InProcess::Controller().Messages(); }
  int SerialPolls() const;
  void ClearLog() { Sim().ClearLog(); }
};

}  // namespace rmc7300::testing
