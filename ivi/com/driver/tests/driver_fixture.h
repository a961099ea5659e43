#pragma once
// Test support for the IVI-COM driver: a state root with the build tree's
// registry (the driver, ZelBase, the VISA COM server and the configuration
// store are registered there) and its sample catalogue, COM on the test
// thread, the in-process simulated controller, and drivers created by ProgID
// as an IVI client creates them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/activation.h"
#include "com/comptr.h"
#include "os/testing/state_root_environment.h"
#include "sim/controller.h"
#include "sim/in_process.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "visa/visacom.h"

namespace vandrel7300::testing {

inline constexpr const char* kGpib = "SIM0::GPIB::INSTR";
inline constexpr const char* kSerial = "SIM0::ASRL::INSTR";

// The program's state root, and COM (multithreaded) on the test thread.
class StateRootEnvironment : public os::testing::StateRootEnvironment {
 public:
  void SetUp() override {
    os::testing::StateRootEnvironment::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    os::testing::StateRootEnvironment::TearDown();
  }
};

inline com::ComPtr<IVandrel7300> CreateDriver() {
  com::ComPtr<IVandrel7300> driver;
  EXPECT_EQ(com::CreateInstance<IVandrel7300>(kProgIdVandrel7300, driver), S_OK);
  return driver;
}

// The output `name` of a driver other than the fixture's; null (and a
// failure reported) when the driver does not give it.
inline com::ComPtr<IVandrel7300Output> OutputOf(IVandrel7300& driver, const std::string& name) {
  com::ComPtr<IVandrel7300Outputs> outputs;
  com::ComPtr<IVandrel7300Output> output;
  EXPECT_EQ(driver.get_Outputs(outputs.Put()), S_OK);
  if (outputs) {
    EXPECT_EQ(outputs->get_Item(name, output.Put()), S_OK) << name;
  }
  return output;
}

// A time-out that keeps the tests of a silent controller short.
inline void ShortenTimeoutOf(IVandrel7300& driver) {
  com::ComPtr<IUnknown> session;
  ASSERT_EQ(driver.get_VisaSession(session.Put()), S_OK);
  com::ComPtr<visacom::IMessage> message;
  ASSERT_EQ(com::QueryInterface(session.Get(), message.Put()), S_OK);
  ASSERT_EQ(message->put_Timeout(200), S_OK);
}

class DriverTest : public ::testing::Test {
 public:
  void SetUp() override {
    sim::InProcess::Enable();
    driver_ = CreateDriver();
    ASSERT_TRUE(driver_);
  }
  void TearDown() override {
    if (driver_) driver_->Close();
    driver_.Reset();
    sim::InProcess::Disable();
  }

  sim::Controller& Sim() { return sim::InProcess::Controller(); }
  std::vector<std::string> Messages() { return Sim().Messages(); }
  void ClearLog() { Sim().ClearLog(); }

  // Initialize with IdQuery, no Reset; the log is cleared afterwards. Unless
  // the options name a DriverSetup, the channel list holds the nine nodes of
  // the simulator's boards only, which keeps Initialize quick.
  HRESULT Init(std::string options = {}, const std::string& resource = kGpib) {
    if (options.find("DriverSetup") == std::string::npos)
      options += (options.empty() ? "" : ", ") + std::string("DriverSetup=HashCode:FFFFFFFFF");
    const HRESULT hr = driver_->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, options);
    ClearLog();
    return hr;
  }
  com::ComPtr<IVandrel7300Outputs> Outputs() {
    com::ComPtr<IVandrel7300Outputs> outputs;
    EXPECT_EQ(driver_->get_Outputs(outputs.Put()), S_OK);
    return outputs;
  }
  // The output of `name`; the log is cleared after its discovery.
  com::ComPtr<IVandrel7300Output> Output(const std::string& name) {
    com::ComPtr<IVandrel7300Output> output;
    EXPECT_EQ(Outputs()->get_Item(name, output.Put()), S_OK) << name;
    ClearLog();
    return output;
  }
  template <class I>
  com::ComPtr<I> As() {
    com::ComPtr<I> result;
    EXPECT_EQ(com::QueryInterface(driver_.Get(), result.Put()), S_OK);
    return result;
  }

  com::ComPtr<IVandrel7300> driver_;
};

}  // namespace vandrel7300::testing
