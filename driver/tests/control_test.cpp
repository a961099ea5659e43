// The control as its clients use it: created by ProgID through the COM
// runtime and called through IDispatch by DISPID, as the utility programs
// call it late bound, against the in-process simulator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/dispatch.h"
#include "com/enum_variant.h"
#include "com/errorinfo.h"
#include "control_fixture.h"
#include "rmc7300/rmc7300_tlb.h"
#include "sim_fixture.h"
#include "visa/visa.h"

namespace rmc7300::testing {
namespace {

using com::Variant;
namespace id = dispid::Rmc7300;

// Both flags are set because late-bound clients read properties this way; the control must answer
// either kind of call.
constexpr uint16_t kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;  // as a late-bound client asks for a property

// The build tree's registry, where the control is registered.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::Registry));

// Each test gets a new control, created by ProgID, and drives it only through its IDispatch,
// against the simulator that SimTest starts.
class ControlTest : public SimTest {
 public:  // the helpers are used by the cases' lambdas too
  void SetUp() override {
    SimTest::SetUp();
    control_ = CreateControl();
    ASSERT_TRUE(control_);
    // Every helper invokes through this IDispatch, so members are found by DISPID as in the
    // utility programs.
    dispatch_ = control_.As<IDispatch>();
    ASSERT_TRUE(dispatch_);
  }
  void TearDown() override {
    // Both references go before the base TearDown, so the control is released while the simulator
    // set-up still exists.
    dispatch_.Reset();
    control_.Reset();
    SimTest::TearDown();
  }

  // Arguments go in the given order; the result is filled only when a pointer is passed.
  HRESULT Call(DISPID member, std::vector<Variant> args = {}, Variant* result = nullptr) {
    return com::InvokeByDispid(dispatch_.Get(), member, DISPATCH_METHOD, args, result);
  }
  HRESULT Put(DISPID member, std::vector<Variant> args) {
    return com::InvokeByDispid(dispatch_.Get(), member, DISPATCH_PROPERTYPUT, args, nullptr);
  }
  // TryGet returns the HRESULT for cases that expect a failure; Get expects S_OK and names the
  // DISPID when it fails.
  HRESULT TryGet(DISPID member, Variant* result, std::vector<Variant> args = {}) {
    return com::InvokeByDispid(dispatch_.Get(), member, kGet, args, result);
  }
  Variant Get(DISPID member, std::vector<Variant> args = {}) {
    Variant result;
    EXPECT_EQ(TryGet(member, &result, std::move(args)), S_OK) << "DISPID " << member;
    return result;
  }
  HRESULT Connect(const char* resource) { return Call(id::Connect, {Variant(resource)}); }
  // Clearing the log after Connect leaves only the test's own traffic for Received, Messages and
  // SerialPolls.
  void ConnectClean(const SimResource& resource) {
    ASSERT_EQ(Connect(resource.name), S_OK);
    ClearLog();
  }
  // The control reports its VISA session as a 32-bit value through hVisa; the tests use it
  // directly with the VISA calls.
  ViSession Session() { return static_cast<ViSession>(Get(id::hVisa).GetI4()); }
  // The utility programs shorten the control's time-out through hVisa.
  void SetTimeout(ViUInt32 ms) { ASSERT_GE(viSetAttribute(Session(), VI_ATTR_TMO_VALUE, ms), 0); }

  com::ComPtr<IRmc7300> control_;
  com::ComPtr<IDispatch> dispatch_;
};

// ---------------------------------------------------------------- per interface

class ControlPerInterface : public ControlTest, public ::testing::WithParamInterface<SimResource> {
 protected:
  template <class T>
  T Attribute(ViAttr attribute) {
    // Value-initialised, so a failed attribute read yields 0 together with the failed expectation.
    T value{};
    EXPECT_GE(viGetAttribute(Session(), attribute, &value), 0);
    return value;
  }
};

TEST_P(ControlPerInterface, ConnectTurnsHeadersOffAndIdentifies) {
  const SimResource& r = GetParam();
  ASSERT_EQ(Connect(r.name), S_OK);
  // Connect sends exactly two messages, headers off first and then the identification query, each
  // framed for the interface.
  EXPECT_EQ(Received(), (std::vector<Transfer>{Framed(r, "HEAD 0"), Framed(r, "*IDN?")}));
  EXPECT_EQ(Get(id::LegalModelName).GetString(), "RMC7330");
  // The version packs major and minor into one number: "1.05" gives 1 * 256 + 5 = 261.
  EXPECT_EQ(Get(id::Version).GetI2(), 261);  // "1.05"
  EXPECT_NE(Get(id::hVisa).GetI4(), -1);
  // hGpib returns the same session number as hVisa.
  EXPECT_EQ(Get(id::hGpib).GetI4(), Get(id::hVisa).GetI4());
  EXPECT_EQ(Attribute<ViUInt16>(VI_ATTR_INTF_TYPE), r.interfaceType);
}

TEST_P(ControlPerInterface, ConnectSetsUpTheLineForTheInterface) {
  const SimResource& r = GetParam();
  ASSERT_EQ(Connect(r.name), S_OK);
  // Serial lines get fixed settings. In VISA, stop bits 10 means one stop bit and flow control 1
  // means XON/XOFF.
  if (r.serial) {
    EXPECT_EQ(Attribute<ViUInt32>(VI_ATTR_ASRL_BAUD), 19200u);
    EXPECT_EQ(Attribute<ViUInt16>(VI_ATTR_ASRL_PARITY), 0u);
    EXPECT_EQ(Attribute<ViUInt16>(VI_ATTR_ASRL_DATA_BITS), 8u);
    EXPECT_EQ(Attribute<ViUInt16>(VI_ATTR_ASRL_STOP_BITS), 10u);
    EXPECT_EQ(Attribute<ViUInt16>(VI_ATTR_ASRL_FLOW_CNTRL), 1u);
    EXPECT_EQ(Attribute<ViUInt8>(VI_ATTR_TERMCHAR), '\n');
    EXPECT_EQ(Attribute<ViBoolean>(VI_ATTR_TERMCHAR_EN), VI_TRUE);
    EXPECT_EQ(Attribute<ViUInt32>(VI_ATTR_TMO_VALUE), 10000u);
  } else if (r.interfaceType == 1) {
    EXPECT_EQ(Attribute<ViBoolean>(VI_ATTR_GPIB_READDR_EN), VI_TRUE);
    EXPECT_EQ(Attribute<ViUInt32>(VI_ATTR_TMO_VALUE), 10000u);
  } else {
    // Other interfaces keep the library's defaults.
    ViSession fresh = 0;
    // A second session is opened on the same resource through the control's resource manager, only
    // to read the library's default time-out for comparison.
    ASSERT_GE(viOpen(static_cast<ViSession>(Get(id::hVisaRM).GetI4()), r.name, VI_NO_LOCK, 0, &fresh), 0);
    ViUInt32 defaultTimeout = 0;
    viGetAttribute(fresh, VI_ATTR_TMO_VALUE, &defaultTimeout);
    viClose(fresh);
    EXPECT_EQ(Attribute<ViUInt32>(VI_ATTR_TMO_VALUE), defaultTimeout);
  }
}

// The status byte: "*STB?" on a serial line, a serial poll elsewhere.
TEST_P(ControlPerInterface, StatusByte) {
  const SimResource& r = GetParam();
  ConnectClean(r);
  // The simulator reports 0x40 in its status byte, so the value read back shows which path
  // delivered it.
  Sim().SetForcedStatusBits(0x40);
  EXPECT_EQ(Get(id::Stb).GetI2(), 0x40);
  if (r.serial) {
    EXPECT_EQ(Messages(), std::vector<std::string>{"*STB?"});
    EXPECT_EQ(SerialPolls(), 0);
  } else {
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(SerialPolls(), 1);
  }
}

TEST_P(ControlPerInterface, RawCommandsAndRegisters) {
  const SimResource& r = GetParam();
  ConnectClean(r);
  // The command goes out in upper case, and GetString returns the reply unchanged, line end
  // included.
  ASSERT_EQ(Call(id::SetString, {Variant("*idn?")}), S_OK);
  Variant reply;
  ASSERT_EQ(Call(id::GetString, {}, &reply), S_OK);
  EXPECT_EQ(reply.GetString(), "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");  // as received
  ASSERT_EQ(Call(id::SetString, {Variant("bogus")}), S_OK);
  // The first ERR? returns the header error that "BOGUS" caused; the second returns 0, as the
  // error is then cleared.
  EXPECT_EQ(Get(id::Err).GetI2(), 0x01);  // header error
  EXPECT_EQ(Get(id::Err).GetI2(), 0);
  EXPECT_EQ(Call(id::ClearRegs), S_OK);
  EXPECT_EQ(Received(), (std::vector<Transfer>{Framed(r, "*IDN?"), Framed(r, "BOGUS"), Framed(r, "ERR?"),
                                               Framed(r, "ERR?"), Framed(r, "*CLS")}));
}

// Runs each case of ControlPerInterface once for every simulated resource in kSimResources.
INSTANTIATE_TEST_SUITE_P(Sim, ControlPerInterface, ::testing::ValuesIn(kSimResources), ResourceLabel);

// ---------------------------------------------------------------- controller-wide commands

TEST_F(ControlTest, ControllerWideCommandsByDispid) {
  ConnectClean(kGpib);
  // The group comes first and the value second. Group 1 on sends "CH 1" then "BCOUT 1"; group 2
  // off sends "CH 2" then "BCOUT 0".
  EXPECT_EQ(Put(id::AllOutput, {Variant(int16_t{1}), Variant(true)}), S_OK);
  EXPECT_EQ(Put(id::AllOutput, {Variant(int16_t{2}), Variant(false)}), S_OK);
  EXPECT_EQ(Call(id::Shutdown), S_OK);
  EXPECT_EQ(Call(id::Initialize), S_OK);
  EXPECT_EQ(Put(id::SRQUnmask, {Variant(int16_t{64})}), S_OK);
  EXPECT_EQ(Get(id::SRQUnmask).GetI2(), 64);
  EXPECT_EQ(Received(), (std::vector<Transfer>{{"CH 1", true}, {"BCOUT 1", true}, {"CH 2", true}, {"BCOUT 0", true},
                                               {"BCSTOP", true}, {"*RST", true}, {"UNMASK 64", true},
                                               {"UNMASK?", true}}));
}

TEST_F(ControlTest, BroadcastArgumentsAreRefusedWithoutTraffic) {
  ConnectClean(kGpib);
  // Group 3 is refused with E_INVALIDARG for output and voltage alike, before anything is sent.
  EXPECT_EQ(Put(id::AllOutput, {Variant(int16_t{3}), Variant(true)}), E_INVALIDARG);
  EXPECT_EQ(Put(id::AllVoltage, {Variant(int16_t{3}), Variant(1.0)}), E_INVALIDARG);
  // No analogue channel identified yet: any positive value is above the limit
  // and 0 finds the broadcast record unusable.
  EXPECT_EQ(Put(id::AllVoltage, {Variant(int16_t{1}), Variant(1.0)}), E_INVALIDARG);
  // A value of 0 passes the range check but finds no usable broadcast record, so the failure is
  // 1311 with its message text.
  EXPECT_EQ(Put(id::AllCurrent, {Variant(int16_t{1}), Variant(0.0)}), MessageHr(1311));
  EXPECT_EQ(com::TakeErrorDescription(), "This property can not be used.");
  EXPECT_TRUE(Received().empty());
}

// ---------------------------------------------------------------- errors

TEST_F(ControlTest, FailuresCarryTheirNumberAndTheResource) {
  // Each case holds a label, a set-up that brings the control into the failing state, the call
  // that must fail, and the expected message number and text.
  struct Case {
    const char* what;
    std::function<void(ControlTest&)> setUp;
    std::function<HRESULT(ControlTest&)> call;
    uint32_t number;
    const char* text;
  };
  const Case cases[] = {
      {"member before Connect", [](ControlTest&) {}, [](ControlTest& t) { return t.Call(id::ClearRegs); }, 1232,
       "Instrument not initialized in device ."},
      {"open", [](ControlTest&) {}, [](ControlTest& t) { return t.Connect("SIM3::GPIB::INSTR"); }, 1220,
       "Unable to open instrument in device SIM3::GPIB::INSTR."},
      {"write", [](ControlTest& t) { t.ConnectClean(kGpib); t.Sim().InjectFault(sim::Fault::DropLink()); },
       [](ControlTest& t) { return t.Call(id::ClearRegs); }, 1230, "Error writing to instrument in device SIM0::GPIB::INSTR."},
      {"read", [](ControlTest& t) { t.ConnectClean(kUsb); t.SetTimeout(300); t.Sim().InjectFault(sim::Fault::NoReply("ERR")); },
       [](ControlTest& t) { Variant v; return t.TryGet(id::Err, &v); }, 1231,
       "Error reading from instrument in device SIM0::USB::INSTR."},
      {"raw read", [](ControlTest& t) { t.ConnectClean(kSerial); t.SetTimeout(300); },
       [](ControlTest& t) { Variant v; return t.Call(id::GetString, {}, &v); }, 1231,
       "Error reading from instrument in device SIM0::ASRL::INSTR."},
      {"poll",
       [](ControlTest& t) {
         t.ConnectClean(kGpib);
         t.SetTimeout(300);
         t.Sim().InjectFault(sim::Fault::DropLink());
         t.Call(id::ClearRegs);  // the link goes down at this message
       },
       [](ControlTest& t) { Variant v; return t.TryGet(id::Stb, &v); }, 1226, "Error polling instrument in device SIM0::GPIB::INSTR."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simulator for each case, so a fault injected in one case cannot reach the next.
    StartSim(sim::Layout::Default());
    c.setUp(*this);
    EXPECT_EQ(c.call(*this), MessageHr(c.number));
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
    // Message 1232 comes from the "not initialized" case, which fails before any VISA call, so no
    // VISA status is checked there.
    if (c.number != 1232) {
      EXPECT_LT(Get(id::ErrVisa).GetI4(), 0);  // the failing VISA status is kept
    }
    // The link is restored and the control disconnected, so the next case starts from an
    // unconnected control.
    Sim().RestoreLink();
    Call(id::Disconnect);
  }
  // Error descriptions reach COM clients only if the control reports error info for IRmc7300.
  com::ComPtr<ISupportErrorInfo> support = control_.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IRmc7300::kIid), S_OK);
}

TEST_F(ControlTest, IdentificationIsChecked) {
  struct Case {
    std::string model;
    const char* firmware;
    bool ok;
    std::string legalModelName;
    int16_t version;
  };
  // The model name is 608 characters, and the test expects it back whole.
  const std::string longModel = "RMC7330-" + std::string(600, 'X');  // far beyond any fixed reply buffer
  const Case cases[] = {
      {"RMC7350", "2.10", true, "RMC7350", 2 * 256 + 10},
      {longModel, "3.07", true, longModel, 3 * 256 + 7},
      {"XYZ100", "1.05", false, "", 0},        // not of the family: the name is emptied
      {"RMC7310", "105", false, "RMC7310", 0},  // a version without a point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model.substr(0, 20));
    sim::Layout layout = sim::Layout::Default();
    layout.model = c.model;
    layout.firmware = c.firmware;
    StartSim(layout);
    const HRESULT hr = Connect(kUsb.name);
    // The name is checked on failure too: a foreign model leaves it empty, while RMC7310 keeps its
    // name and gets version 0.
    EXPECT_EQ(Get(id::LegalModelName).GetString(), c.legalModelName);
    if (c.ok) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(Get(id::Version).GetI2(), c.version);
    } else {
      EXPECT_EQ(hr, MessageHr(1223));
      EXPECT_EQ(com::TakeErrorDescription(), "Different model access in device SIM0::USB::INSTR.");
      // A failed identification also leaves no open session behind, so hVisa reads -1.
      EXPECT_EQ(Get(id::hVisa).GetI4(), -1);  // the failed Connect closed its session
    }
  }
}

// ---------------------------------------------------------------- connection

TEST_F(ControlTest, ConnectAgainClosesTheEarlierSession) {
  ASSERT_EQ(Connect(kGpib.name), S_OK);
  const ViSession first = Session();
  ASSERT_EQ(Connect(kSerial.name), S_OK);
  const ViSession second = Session();
  // The second Connect opens a new session, and the first one is then closed, so VISA reports it
  // as an invalid object.
  EXPECT_NE(first, second);
  ViUInt16 type = 0;
  EXPECT_EQ(viGetAttribute(first, VI_ATTR_INTF_TYPE, &type), VI_ERROR_INV_OBJECT);
  EXPECT_GE(viGetAttribute(second, VI_ATTR_INTF_TYPE, &type), 0);
  // Interface type 4 is VISA's serial interface, the one just connected.
  EXPECT_EQ(type, 4);
}

TEST_F(ControlTest, DisconnectIsQuietAndRepeatable) {
  // Before any Connect, both handles read -1 and Disconnect still returns S_OK.
  EXPECT_EQ(Get(id::hGpib).GetI4(), -1);
  EXPECT_EQ(Get(id::hVisa).GetI4(), -1);
  EXPECT_EQ(Call(id::Disconnect), S_OK);
  ASSERT_EQ(Connect(kGpib.name), S_OK);
  EXPECT_EQ(Call(id::Disconnect), S_OK);
  EXPECT_EQ(Call(id::Disconnect), S_OK);
  EXPECT_EQ(Get(id::hVisa).GetI4(), -1);
  // Disconnect closes the session but keeps the identification; members that need the controller
  // then fail with 1232.
  EXPECT_EQ(Get(id::LegalModelName).GetString(), "RMC7330");  // kept
  EXPECT_EQ(Call(id::ClearRegs), MessageHr(1232));
}

TEST_F(ControlTest, ModulesByIndex) {
  const Variant all = Get(id::Modules);
  ASSERT_EQ(all.Type(), VT_DISPATCH);
  com::ComPtr<IModules> modules;
  ASSERT_EQ(com::QueryInterface(all.GetDispatch(), modules.Put()), S_OK);
  int32_t count = 0;
  EXPECT_EQ(modules->get_Count(&count), S_OK);
  // The collection holds 36 modules, indexed from 1.
  EXPECT_EQ(count, 36);

  com::ComPtr<IDispatch> fifth;
  ASSERT_EQ(modules->get_Item(5, fifth.Put()), S_OK);
  // The index may come as a 32-bit or 16-bit integer, a string with a leading blank, or a real;
  // each must return the same object as get_Item(5).
  for (const Variant& index : {Variant(int32_t{5}), Variant(int16_t{5}), Variant(" 5"), Variant(5.0)}) {
    SCOPED_TRACE(com::DescribeVariant(index));
    EXPECT_EQ(Get(id::Modules, {index}).GetDispatch(), fifth.Get());
  }
  // 0, 37 and -1 lie outside 1 to 36, and "x" is not a number; each is refused with E_INVALIDARG.
  for (const Variant& index : {Variant(int32_t{0}), Variant(int32_t{37}), Variant(int32_t{-1}), Variant("x")}) {
    SCOPED_TRACE(com::DescribeVariant(index));
    Variant result;
    EXPECT_EQ(TryGet(id::Modules, &result, {index}), E_INVALIDARG);
  }

  Variant enumerator;
  ASSERT_EQ(com::InvokeByDispid(all.GetDispatch(), dispid::Collection::NewEnum, kGet, {}, &enumerator), S_OK);
  com::ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(com::QueryInterface(enumerator.GetUnknown(), items.Put()), S_OK);
  std::vector<Variant> got(40);
  uint32_t fetched = 0;
  // Asking for 40 items yields the 36 that exist and S_FALSE, as IEnumVARIANT::Next reports a
  // short batch.
  EXPECT_EQ(items->Next(40, got.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 36u);
}

TEST_F(ControlTest, PlainPropertiesAndNames) {
  // Before any Connect, the plain properties return their starting values, and the identification
  // is empty.
  EXPECT_EQ(Get(id::Vender).GetString(), "VANDREL");
  EXPECT_EQ(Get(id::LegalModelName).GetString(), "");
  EXPECT_EQ(Get(id::Version).GetI2(), 0);
  EXPECT_EQ(Get(id::SRQInterval).GetI2(), 1000);
  EXPECT_EQ(Get(id::SRQEnabled).GetBool(), VARIANT_FALSE);
  EXPECT_NE(Get(id::hVisaRM).GetI4(), 0);
  // Special accepts a value but has no get, so reading it fails with DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(Put(id::Special, {Variant(int16_t{3169})}), S_OK);
  Variant unused;
  EXPECT_EQ(TryGet(id::Special, &unused), DISP_E_MEMBERNOTFOUND);  // put only

  // The names the utility programs know, in any case.
  const std::pair<const char*, DISPID> names[] = {
      {"Vender", 1}, {"LegalModelName", 2}, {"Version", 3}, {"hGpib", 4}, {"Err", 5}, {"Stb", 6},
      {"SRQUnmask", 7}, {"SRQInterval", 8}, {"SRQEnabled", 9}, {"Modules", 10}, {"connect", 11},
      {"DISCONNECT", 12}, {"Initialize", 13}, {"SetString", 14}, {"GetString", 15}, {"ClearRegs", 16},
      {"Special", 17}, {"AboutBox", -552}, {"AllOutput", 19}, {"AllVoltage", 20}, {"AllCurrent", 21},
      {"Shutdown", 22}, {"hVisa", 31}, {"hVisaRM", 32}, {"ErrVisa", 33},
  };
  // The names are given in mixed case, so each lookup also checks that GetIDsOfNames ignores case;
  // AboutBox keeps the standard DISPID -552.
  for (const auto& [name, expected] : names) {
    DISPID got = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch_->GetIDsOfNames(name, &got), S_OK) << name;
    EXPECT_EQ(got, expected) << name;
  }
}

// The caller's text is not changed by SetString.
TEST_F(ControlTest, SetStringSendsAnUpperCaseCopy) {
  ConnectClean(kGpib);
  const std::string text = "node 2;ch 1";
  EXPECT_EQ(control_->SetString(text), S_OK);
  EXPECT_EQ(text, "node 2;ch 1");
  EXPECT_EQ(Messages(), std::vector<std::string>{"NODE 2;CH 1"});
}

// ---------------------------------------------------------------- resource manager

TEST(ControlLifetime, LastControlClosesTheResourceManager) {
  // The HRESULT is ignored; a failed read leaves rm at 0, which the checks below then catch.
  auto resourceManager = [](IRmc7300* control) {
    int32_t rm = 0;
    control->get_hVisaRM(&rm);
    return static_cast<ViSession>(rm);
  };
  com::ComPtr<IRmc7300> a, b;
  ASSERT_EQ(com::CreateInstance<IRmc7300>(kProgIdRmc7300, a), S_OK);
  ASSERT_EQ(com::CreateInstance<IRmc7300>(kProgIdRmc7300, b), S_OK);
  const ViSession first = resourceManager(a.Get());
  EXPECT_NE(first, 0u);
  // All live controls share one resource manager, which outlives the release of the first control.
  EXPECT_EQ(resourceManager(b.Get()), first);
  a.Reset();
  EXPECT_EQ(resourceManager(b.Get()), first);
  b.Reset();

  ViVersion version = 0;
  // Once the last control is released, its resource manager handle is closed and VISA reports it
  // as an invalid object.
  EXPECT_EQ(viGetAttribute(first, VI_ATTR_RSRC_SPEC_VERSION, &version), VI_ERROR_INV_OBJECT);
  ASSERT_EQ(com::CreateInstance<IRmc7300>(kProgIdRmc7300, a), S_OK);
  EXPECT_NE(resourceManager(a.Get()), 0u);
  // A control created afterwards opens a new resource manager with a different handle.
  EXPECT_NE(resourceManager(a.Get()), first);
}

}  // namespace
}  // namespace rmc7300::testing
