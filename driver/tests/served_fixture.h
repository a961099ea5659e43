#pragma once
// The simulated controller served to the control as users reach it: on a
// pseudo-terminal and a TCP port (sim::Server, the real serial and socket
// code paths), in process on GPIB and behind a stand-in USB-TMC device; one
// control connected to it at a time, and the supplies of its nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "board_fixture.h"
#include "fake_usbtmc.h"
#include "host_fixture.h"
#include "sim/in_process.h"
#include "sim/server.h"
#include "visa/visa.h"

namespace rmc7300::testing {

inline constexpr uint32_t kShortTimeoutMs = 250;  // for an exchange that is to fail
inline constexpr uint32_t kNormalTimeoutMs = 5000;

inline CSupply& SupplyOf(CRmc7300& control, int node, int channel) {
  return *control.ModulesCollection()->At(node)->Supplies()->At(channel);
}

// A new control connected to `resource`, the models of node 1 read; null when that failed.
inline com::ComPtr<CRmc7300> Connected(const std::string& resource) {
  com::ComPtr<CRmc7300> control = MakeConstructed<CRmc7300>();
  if (control->Connect(resource) != S_OK) return nullptr;
  std::string name;
  if (control->ModulesCollection()->At(1)->get_ModuleName(&name) != S_OK) return nullptr;
  return control;
}

inline ViSession SessionOf(CRmc7300& control) {
  int32_t session = -1;
  control.get_hVisa(&session);
  return static_cast<ViSession>(session);
}

// The pseudo-terminal and the TCP port catch up with an identity exchange; the
// in-process GPIB resource and the USB-TMC device with a device clear.
enum class Line { Pty, Tcp, Gpib, Usb };
inline const char* LineName(Line line) {
  switch (line) {
    case Line::Pty: return "Pty";
    case Line::Tcp: return "Tcp";
    case Line::Gpib: return "Gpib";
    case Line::Usb: break;
  }
  return "Usb";
}
inline std::ostream& operator<<(std::ostream& out, Line line) { return out << LineName(line); }

class ServedControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ServerOptions options;
    options.tcp = true;
    server_ = std::make_unique<sim::Server>(model_, options);
    sim::InProcess::Enable();
    usb_ = usbBus_.Plug({0xF1E2, 0x7330, "RMC-0012345", 0});
    for (sim::Controller* model : {model_.get(), &sim::InProcess::Controller()}) {
      model->Execute("UNMASK 9");
      model->ModifyChannel(1, 1, [](sim::ChannelState& ch) { ch.measuredVoltage = 1.25; });
      model->ModifyChannel(1, 2, [](sim::ChannelState& ch) { ch.statusOverride = 6; });
    }
  }
  void TearDown() override {
    control_.Reset();
    server_.reset();
    sim::InProcess::Disable();
  }

  std::string Resource(Line line) const {
    switch (line) {
      case Line::Pty: return server_->SerialResource();
      case Line::Tcp: return server_->TcpResource();
      case Line::Usb: return usb_;
      case Line::Gpib: break;
    }
    return "SIM0::GPIB::INSTR";
  }
  sim::Controller& Model(Line line) {
    return line == Line::Gpib || line == Line::Usb ? sim::InProcess::Controller() : *model_;
  }

  // A new control, connected, with the boards of node 1 identified.
  void Connect(Line line) {
    control_ = Connected(Resource(line));
    ASSERT_TRUE(control_) << line;
    SetTimeout(kNormalTimeoutMs);
  }
  ViSession Session() const { return SessionOf(*control_); }
  void SetTimeout(uint32_t ms) { viSetAttribute(Session(), VI_ATTR_TMO_VALUE, ms); }

  std::shared_ptr<sim::Controller> model_ = std::make_shared<sim::Controller>();
  std::unique_ptr<sim::Server> server_;
  fake_usbtmc::Bus usbBus_;
  std::string usb_;
  com::ComPtr<CRmc7300> control_;
};

}  // namespace rmc7300::testing
