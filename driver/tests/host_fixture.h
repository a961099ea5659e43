#pragma once
// Test support for the control as a host holds it: the thread's timers on a
// fake clock, controls created by ProgID and kept for the test, and event and
// property-change sinks. The test program registers a StateRootEnvironment
// with the registry.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "com/connection_points.h"
#include "com/object.h"
#include "control_fixture.h"
#include "os/timers.h"
#include "rmc7300/rmc7300_host.h"
#include "rmc7300/rmc7300_tlb.h"
#include "sim_fixture.h"
#include "visa/visa.h"

namespace rmc7300::testing {

// Receives SRQ: records each call, then runs `onEvent` if set.
class EventSink : public com::Object<EventSink, _IRmc7300Events> {
 public:
  struct Call {
    DISPID id;
    uint16_t flags;
    std::vector<com::Variant> args;
  };

  HRESULT GetIDsOfNames(const std::string&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, uint16_t flags, const std::vector<com::Variant>& args, com::Variant*) override {
    calls.push_back({id, flags, args});
    if (onEvent) onEvent();
    return S_OK;
  }

  std::vector<Call> calls;
  std::function<void()> onEvent;
};

class PropertyNotifySink : public com::Object<PropertyNotifySink, IPropertyNotifySink> {
 public:
  HRESULT OnChanged(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

  std::vector<DISPID> changed;
};

// Connects `sink` to the connection point `iid` of `source`; the cookie, 0 on failure.
inline uint32_t Advise(IUnknown* source, const IID& iid, IUnknown* sink) {
  com::ComPtr<IConnectionPointContainer> container;
  com::ComPtr<IConnectionPoint> point;
  uint32_t cookie = 0;
  if (com::QueryInterface(source, container.Put()) != S_OK) return 0;
  if (container->FindConnectionPoint(iid, point.Put()) != S_OK) return 0;
  return point->Advise(sink, &cookie) == S_OK ? cookie : 0;
}

// Controls as a host makes them, with the test thread's timers on a fake
// clock and the simulator behind the SIM0 resources.
class HostTest : public SimTest {
 public:
  void SetUp() override {
    SimTest::SetUp();
    os::SetThreadClock(&clock_);
  }
  void TearDown() override {
    controls_.clear();  // kills their timers
    os::SetThreadClock(nullptr);
    SimTest::TearDown();
  }

  // A new control, kept until the end of the test.
  com::ComPtr<IRmc7300> NewControl() {
    com::ComPtr<IRmc7300> control = CreateControl();
    if (control) controls_.push_back(control);
    return control;
  }
  // Lets the control go: only the test's own references are dropped.
  void Forget(const com::ComPtr<IRmc7300>& control) { std::erase(controls_, control); }

  // Advances the fake clock and runs the timers that are due.
  void Tick(std::chrono::milliseconds step) {
    clock_.Advance(step);
    os::PumpTimers();
  }

  // Status-byte reads since the last ClearLog: "SPOLL?" on the serial line,
  // serial polls elsewhere.
  int Polls(const SimResource& resource) const {
    if (!resource.serial) return SerialPolls();
    int polls = 0;
    for (const std::string& message : Messages()) polls += message == "SPOLL?";
    return polls;
  }

  static bool Enabled(IRmc7300* control) {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(control->get_SRQEnabled(&enabled), S_OK);
    return enabled != VARIANT_FALSE;
  }

  // The utility programs shorten the control's time-out through hVisa.
  static void SetTimeout(IRmc7300* control, ViUInt32 ms) {
    int32_t session = -1;
    ASSERT_EQ(control->get_hVisa(&session), S_OK);
    ASSERT_GE(viSetAttribute(static_cast<ViSession>(session), VI_ATTR_TMO_VALUE, ms), 0);
  }

 protected:
  os::FakeClock clock_;
  std::vector<com::ComPtr<IRmc7300>> controls_;
};

}  // namespace rmc7300::testing
