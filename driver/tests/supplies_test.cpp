// The channels: every Supply member against its gates (module type and
// ModelInfo bits), its range checks, the selection it shares with the other
// supplies and modules of its control, its caches and read-backs, against the
// in-process simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "com/errorinfo.h"

namespace rmc7300::testing {
namespace {

using com::Variant;
using Texts = std::vector<std::string>;
namespace mi = model_info;

constexpr int32_t kAllBits = mi::kReadBackSetpoints | mi::kOcpSupported | mi::kOvpSupported;

class SupplyTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // Connecting before every test puts each test on a live link to the simulator, so the members
    // it calls can reach the controller and the log shows only their own traffic once cleared.
    Connect();
  }
  // Puts a model straight onto a channel, as the identification would.
  CSupply& Equip(int node, int channel, int16_t moduleType, int32_t modelInfo, double maxV = 20, double maxA = 5,
                 int16_t modelId = 50) {
    CSupply& supply = Supply(node, channel);
    // The gate test calls this again and again on node 1, channel 1, so each call must replace the
    // model left by the one before; a modelId of 0 is what the gate test uses for a channel
    // without a model, which makes talking members fail with 1310.
    supply.SetModel(moduleType, SupplyModel{"M", modelId, modelInfo, maxV, maxA, 3, 2});
    return supply;
  }
  // A clean start: nothing selected, no "REM 1" sent, empty caches, log and
  // error object.
  void Fresh(CSupply& supply) {
    // With the selection forgotten, the next member that talks starts again with "NODE n;CH m",
    // plus "REM 1" on type-1 boards, and the expected message lists in the tests begin with
    // exactly that.
    State().ForgetSelection();
    // Emptied caches keep set-points stored by one case from answering a getter in the next case
    // on the same reused channel.
    supply.ResetCaches();
    ClearLog();
    // Taking the description empties the error object, so a later check sees only what the call
    // under test left there.
    com::TakeErrorDescription();
  }
};

// ---------------------------------------------------------------- gates

// Who may use a member, by the board's module type and the model's bits.
enum class Gate { Any, Type1, NotType2, Type1OrOvp, Ocp };
// When a member that passes its gate talks to the controller.
enum class Traffic { Always, WithReadBack, Never };

// One row of the gate table: a named call on a supply, the gate that decides who may use it,
// whether it then talks to the controller, and the exact commands expected behind the selection
// line.
struct Member {
  const char* name;
  // Puts are wrapped with a fixed argument and getters through Getter, so every member is called
  // the same way in the loop.
  std::function<HRESULT(CSupply&)> call;
  Gate gate;
  Traffic traffic;
  Texts commands;  // after the selection
};

// The expected gate outcome for each case is derived from this switch. For example, type 17 with
// only kOvpSupported passes Type1OrOvp, and type 2 fails NotType2 whatever its bits. If the driver
// changes a gate, this switch must change with it.
bool Passes(Gate gate, int16_t type, int32_t info) {
  switch (gate) {
    case Gate::Any: return true;
    case Gate::Type1: return type == 1;
    case Gate::NotType2: return type != 2;
    case Gate::Type1OrOvp: return type == 1 || (info & mi::kOvpSupported) != 0;
    case Gate::Ocp: return (info & mi::kOcpSupported) != 0;
  }
  // Reached only for a value outside the enum, which then passes no gate.
  return false;
}

template <class T>
std::function<HRESULT(CSupply&)> Getter(HRESULT (CSupply::*get)(T*)) {
  // The value read into the zero-initialised local is dropped; the gate test checks only the
  // returned HRESULT and the traffic.
  return [get](CSupply& s) {
    T value{};
    return (s.*get)(&value);
  };
}

// Lets gtest print a Member in failure messages by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const Member& m) { return out << m.name; }

class SupplyGates : public SupplyTest, public ::testing::WithParamInterface<Member> {};

// Every member on every kind of board and model: refused with 1311, refused
// with 1310 on a channel without a model, answered from the cache, or the
// exact commands behind the selection.
TEST_P(SupplyGates, OnEveryModuleTypeAndModel) {
  const Member& m = GetParam();
  // Types 1 and 2 are the only types the gates single out; 17 and 999 stand for boards that take
  // neither of those paths.
  for (int16_t type : {1, 2, 17, 999}) {
    // No bits, each bit alone, and all bits, so every gate and the read-back flag are seen both
    // set and clear.
    for (int32_t info : {0, mi::kReadBackSetpoints, mi::kOcpSupported, mi::kOvpSupported, kAllBits}) {
      for (bool withModel : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << ", ModelInfo 0x" << std::hex << info
                                          << (withModel ? "" : ", no model"));
        CSupply& supply = Equip(1, 1, type, info, 20, 5, withModel ? 50 : 0);
        Fresh(supply);
        const HRESULT hr = m.call(supply);
        // WithReadBack members talk only when the model reads set-points back. For example,
        // VoltageGet with info 0 answers from the cache and sends nothing.
        const bool talks = m.traffic == Traffic::Always ||
                           (m.traffic == Traffic::WithReadBack && (info & mi::kReadBackSetpoints) != 0);
        // The branch order sets the order of checks the driver must keep. A refused gate gives
        // 1311 even on a channel without a model. A member that does not talk succeeds without a
        // model. Only a member that talks reports 1310.
        if (!Passes(m.gate, type, info)) {
          EXPECT_EQ(hr, MessageHr(1311));
          EXPECT_EQ(com::TakeErrorDescription(), "This property can not be used.");
          EXPECT_TRUE(Messages().empty());
        } else if (!talks) {
          EXPECT_EQ(hr, S_OK);
          EXPECT_TRUE(Messages().empty());
        } else if (!withModel) {
          EXPECT_EQ(hr, MessageHr(1310));
          EXPECT_EQ(com::TakeErrorDescription(), "Power supply does not exist.");
          EXPECT_TRUE(Messages().empty());
        } else {
          EXPECT_EQ(hr, S_OK);
          Texts expected{"NODE 1;CH 1"};
          if (type == 1) expected.push_back("REM 1");  // once per connection on type-1 boards
          expected.insert(expected.end(), m.commands.begin(), m.commands.end());
          // For example, VoltagePut on a type-1 board expects "NODE 1;CH 1", "REM 1", "VSET
          // 10.00000".
          EXPECT_EQ(Messages(), expected);
        }
      }
    }
  }
}

// The last argument names each instance after its member, so a failure is reported under that
// member's name. OutputPut and LoadPut both send "OUT n".
INSTANTIATE_TEST_SUITE_P(
    Members, SupplyGates,
    ::testing::Values(
        Member{"VoltagePut", [](CSupply& s) { return s.put_Voltage(10); }, Gate::Any, Traffic::Always, {"VSET 10.00000"}},
        Member{"VoltageGet", Getter(&CSupply::get_Voltage), Gate::Any, Traffic::WithReadBack, {"VSET?"}},
        Member{"CurrentPut", [](CSupply& s) { return s.put_Current(2.5); }, Gate::Any, Traffic::Always, {"ISET 2.50000"}},
        Member{"CurrentGet", Getter(&CSupply::get_Current), Gate::Any, Traffic::WithReadBack, {"ISET?"}},
        Member{"DigitalOut", [](CSupply& s) { return s.put_DigitalOut(-2); }, Gate::Type1, Traffic::Always, {"DSET -2"}},
        Member{"OutputPut", [](CSupply& s) { return s.put_Output(VARIANT_TRUE); }, Gate::Any, Traffic::Always, {"OUT 1"}},
        Member{"OutputGet", Getter(&CSupply::get_Output), Gate::Any, Traffic::Never, {}},
        Member{"LoadPut", [](CSupply& s) { return s.put_Load(VARIANT_FALSE); }, Gate::Any, Traffic::Always, {"OUT 0"}},
        Member{"LoadGet", Getter(&CSupply::get_Load), Gate::Any, Traffic::Never, {}},
        Member{"MonVoltage", Getter(&CSupply::get_MonVoltage), Gate::NotType2, Traffic::Always, {"VOUT?"}},
        Member{"MonCurrent", Getter(&CSupply::get_MonCurrent), Gate::NotType2, Traffic::Always, {"IOUT?"}},
        Member{"DigitalIn", Getter(&CSupply::get_DigitalIn), Gate::Type1, Traffic::Always, {"DIN?"}},
        Member{"Status", Getter(&CSupply::get_Status), Gate::NotType2, Traffic::Always, {"STS?"}},
        Member{"OvpPut", [](CSupply& s) { return s.put_Ovp(21); }, Gate::Type1OrOvp, Traffic::Always, {"OVSET 21.00000"}},
        Member{"OvpGet", Getter(&CSupply::get_Ovp), Gate::Type1OrOvp, Traffic::WithReadBack, {"OVSET?"}},
        Member{"UvpPut", [](CSupply& s) { return s.put_Uvp(1); }, Gate::Any, Traffic::Never, {}},
        Member{"UvpGet", Getter(&CSupply::get_Uvp), Gate::Any, Traffic::Never, {}},
        Member{"PowerOff", [](CSupply& s) { return s.PowerOff(); }, Gate::Type1, Traffic::Always, {"POW"}},
        Member{"FunmaskGet", Getter(&CSupply::get_Funmask), Gate::NotType2, Traffic::Always, {"FUNMASK?"}},
        Member{"FunmaskPut", [](CSupply& s) { return s.put_Funmask(-1); }, Gate::NotType2, Traffic::Always,
               {"FUNMASK -1"}},
        Member{"Fau", Getter(&CSupply::get_Fau), Gate::NotType2, Traffic::Always, {"FAU?"}},
        Member{"RemoteGet", Getter(&CSupply::get_Remote), Gate::Type1, Traffic::Never, {}},
        Member{"RemotePut", [](CSupply& s) { return s.put_Remote(VARIANT_FALSE); }, Gate::Type1, Traffic::Always,
               {"REM 0"}},
        Member{"ModePut", [](CSupply& s) { return s.put_Mode(3); }, Gate::Any, Traffic::Never, {}},
        Member{"ModeGet", Getter(&CSupply::get_Mode), Gate::Any, Traffic::Never, {}},
        Member{"OcpPut", [](CSupply& s) { return s.put_Ocp(5.5); }, Gate::Ocp, Traffic::Always, {"OCSET 5.50000"}},
        Member{"OcpGet", Getter(&CSupply::get_Ocp), Gate::Ocp, Traffic::WithReadBack, {"OCSET?"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------- ranges

TEST_F(SupplyTest, SetpointsAreRangeChecked) {
  using Put = HRESULT (CSupply::*)(double);
  // One range case: maxV and maxA are the model's ratings, put is the member under test, and sent
  // is the exact command expected behind the selection.
  struct Case {
    const char* what;
    int16_t type;
    double maxV, maxA;
    Put put;
    double value;
    const char* sent;  // null: refused with E_INVALIDARG
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Limits traced from these cases. With 20 V and 5 A ratings, voltage runs from 0 to 20, OVP up
  // to 22 and OCP up to 5.5. With a negative current rating of -30 A, the load's current runs from
  // -30 to 0 and its OCP reaches -33. Type 999 takes any finite value, but NaN and infinity are
  // refused on every type.
  const Case cases[] = {
      {"rated voltage", 17, 20, 5, &CSupply::put_Voltage, 20, "VSET 20.00000"},
      {"zero", 17, 20, 5, &CSupply::put_Voltage, 0, "VSET 0.00000"},
      {"just above", 17, 20, 5, &CSupply::put_Voltage, 20.000001, nullptr},
      {"negative", 17, 20, 5, &CSupply::put_Voltage, -0.1, nullptr},
      {"OVP 10 % above", 17, 20, 5, &CSupply::put_Ovp, 22, "OVSET 22.00000"},
      {"OVP beyond", 17, 20, 5, &CSupply::put_Ovp, 22.1, nullptr},
      {"OCP 10 % above", 17, 20, 5, &CSupply::put_Ocp, 5.5, "OCSET 5.50000"},
      {"OCP beyond", 17, 20, 5, &CSupply::put_Ocp, 5.6, nullptr},
      {"load at its rating", 17, 60, -30, &CSupply::put_Current, -30, "ISET -30.00000"},
      {"load at zero", 17, 60, -30, &CSupply::put_Current, 0, "ISET 0.00000"},
      {"load positive", 17, 60, -30, &CSupply::put_Current, 1, nullptr},
      {"load beyond", 17, 60, -30, &CSupply::put_Current, -30.1, nullptr},
      {"load OCP", 17, 60, -30, &CSupply::put_Ocp, -33, "OCSET -33.00000"},
      {"special order, any value", 999, 1, 1, &CSupply::put_Voltage, 1000, "VSET 1000.00000"},
      {"special order, negative", 999, 1, 1, &CSupply::put_Current, -5, "ISET -5.00000"},
      {"NaN", 17, 20, 5, &CSupply::put_Voltage, nan, nullptr},
      {"infinity", 17, 20, 5, &CSupply::put_Current, inf, nullptr},
      {"NaN OVP", 17, 20, 5, &CSupply::put_Ovp, nan, nullptr},
      {"NaN, special order", 999, 1, 1, &CSupply::put_Voltage, nan, nullptr},
      {"infinity, special order", 999, 1, 1, &CSupply::put_Ocp, -inf, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All bits are set so OVP and OCP always pass their gates and only the range check decides the
    // result.
    CSupply& supply = Equip(1, 1, c.type, kAllBits, c.maxV, c.maxA);
    Fresh(supply);
    const HRESULT hr = (supply.*c.put)(c.value);
    if (c.sent == nullptr) {
      EXPECT_EQ(hr, E_INVALIDARG);
      EXPECT_TRUE(Messages().empty());
      EXPECT_EQ(com::TakeErrorDescription(), "");  // bad arguments carry no error object
    } else {
      EXPECT_EQ(hr, S_OK);
      // Type 17 and 999 boards get no "REM 1", so only the selection comes before the command.
      EXPECT_EQ(Messages(), (Texts{"NODE 1;CH 1", c.sent}));
    }
  }
}

// The range check comes before the gate; the gate before the selection.
TEST_F(SupplyTest, CheckOrder) {
  CSupply& supply = Equip(1, 1, 17, 0);  // neither OVP nor OCP
  Fresh(supply);
  // 6 is above the 5.5 OCP limit and is refused as an argument before the gate is looked at; 5 is
  // in range, so the missing OCP bit then gives 1311.
  EXPECT_EQ(supply.put_Ocp(6), E_INVALIDARG);
  EXPECT_EQ(supply.put_Ocp(5), MessageHr(1311));
  // 23 is beyond the 22 OVP limit, so this is E_INVALIDARG even though the model has no OVP bit.
  EXPECT_EQ(supply.put_Ovp(23), E_INVALIDARG);

  CSupply& empty = Supply(4, 1);  // a node without a board: no model, limit 0
  EXPECT_EQ(empty.put_Voltage(1), E_INVALIDARG);
  // 0 fits inside a limit of 0, so the check moves on to the model and fails with 1310; neither
  // call reaches the controller.
  EXPECT_EQ(empty.put_Voltage(0), MessageHr(1310));
  EXPECT_TRUE(Messages().empty());
}

// ---------------------------------------------------------------- selection

TEST_F(SupplyTest, OneSelectionServesEverySupplyAndModuleOfTheControl) {
  // Three type-17 channels on two nodes; type 17 gets no "REM 1", so only selections and set
  // commands appear.
  Equip(5, 1, 17, 0);
  Equip(5, 2, 17, 0);
  Equip(6, 1, 17, 0);
  ASSERT_EQ(Supply(5, 1).put_Voltage(1), S_OK);
  ASSERT_EQ(Supply(5, 1).put_Voltage(2), S_OK);  // same channel: no new selection
  ASSERT_EQ(Supply(5, 2).put_Voltage(3), S_OK);  // same node, other channel: both again
  ASSERT_EQ(Supply(6, 1).put_Current(1), S_OK);
  int32_t adc = 0;
  // The module read goes out with no NODE line because the selection is shared by the whole
  // control.
  ASSERT_EQ(Module(6).get_Adc(1, &adc), S_OK);  // node 6 is selected already
  ASSERT_EQ(Supply(6, 1).put_Current(2), S_OK);
  ASSERT_EQ(control_->SetString("ch 1"), S_OK);  // a raw command may have moved it
  // After the raw command the driver no longer trusts its selection, so "NODE 6;CH 1" is sent
  // again.
  ASSERT_EQ(Supply(6, 1).put_Current(3), S_OK);
  EXPECT_EQ(Messages(), (Texts{"NODE 5;CH 1", "VSET 1.00000", "VSET 2.00000", "NODE 5;CH 2", "VSET 3.00000",
                               "NODE 6;CH 1", "ISET 1.00000", "[LON? 1, 6, \"0200\"", "ISET 2.00000", "CH 1",
                               "NODE 6;CH 1", "ISET 3.00000"}));
  // The simulator shows that each command reached the channel it was meant for.
  EXPECT_EQ(Sim().Channel(5, 2).voltage, 3.0);
  EXPECT_EQ(Sim().Channel(6, 1).current, 3.0);
}

TEST_F(SupplyTest, FailedSelectionIsSentAgain) {
  CSupply& supply = Equip(1, 1, 17, 0);
  ASSERT_EQ(supply.put_Voltage(1), S_OK);
  Equip(1, 2, 17, 0);
  // The fault drops the link on the selection line itself, so the put fails with 1230 before VSET
  // is sent.
  Sim().InjectFault(sim::Fault::DropLink("NODE 1;CH 2"));
  EXPECT_EQ(Supply(1, 2).put_Voltage(2), MessageHr(1230));
  Sim().RestoreLink();
  ClearLog();
  ASSERT_EQ(supply.put_Voltage(3), S_OK);  // the controller may be anywhere now
  // Channel 1 was the last channel selected without error, yet it is selected again because the
  // failed selection cleared what the driver remembered.
  EXPECT_EQ(Messages(), (Texts{"NODE 1;CH 1", "VSET 3.00000"}));
}

TEST_F(SupplyTest, RemoteOncePerConnection) {
  // Type 1 is the only board type that gets "REM 1".
  CSupply& supply = Equip(1, 1, 1, 0);
  ASSERT_EQ(supply.put_Voltage(1), S_OK);
  ASSERT_EQ(supply.put_Voltage(2), S_OK);
  VARIANT_BOOL remote = VARIANT_FALSE;
  // get_Remote sends nothing, as its Traffic::Never row shows; it reports the state left by the
  // automatic "REM 1".
  EXPECT_EQ(supply.get_Remote(&remote), S_OK);
  EXPECT_EQ(remote, VARIANT_TRUE);
  ASSERT_EQ(supply.put_Remote(VARIANT_FALSE), S_OK);
  EXPECT_EQ(supply.get_Remote(&remote), S_OK);
  EXPECT_EQ(remote, VARIANT_FALSE);
  ASSERT_EQ(supply.put_Voltage(3), S_OK);  // stays local: "REM 1" went out already
  EXPECT_EQ(Messages(), (Texts{"NODE 1;CH 1", "REM 1", "VSET 1.00000", "VSET 2.00000", "REM 0", "VSET 3.00000"}));
  EXPECT_FALSE(Sim().Channel(1, 1).remote);

  // The new connection starts the once-per-connection rule again, so "REM 1" goes out before "VSET
  // 4.00000". Initialize then sends "*RST" and again forces the selection and "REM 1" before "VSET
  // 5.00000".
  Connect();
  ASSERT_EQ(supply.put_Voltage(4), S_OK);
  ASSERT_EQ(control_->Initialize(), S_OK);
  ASSERT_EQ(supply.put_Voltage(5), S_OK);
  EXPECT_EQ(Messages(), (Texts{"NODE 1;CH 1", "REM 1", "VSET 4.00000", "*RST", "NODE 1;CH 1", "REM 1", "VSET 5.00000"}));
}

// ---------------------------------------------------------------- caches and read-backs

TEST_F(SupplyTest, SetpointsWithoutReadBackComeFromTheCache) {
  // Without kReadBackSetpoints, all four getters below must answer from the cache.
  CSupply& supply = Equip(1, 1, 1, mi::kOvpSupported | mi::kOcpSupported);
  ASSERT_EQ(supply.put_Voltage(12.5), S_OK);
  ASSERT_EQ(supply.put_Current(1.25), S_OK);
  ASSERT_EQ(supply.put_Ovp(15), S_OK);
  ASSERT_EQ(supply.put_Ocp(2), S_OK);
  // A failed command leaves the cache as it was.
  Sim().InjectFault(sim::Fault::DropLink("VSET"));
  EXPECT_EQ(supply.put_Voltage(7), MessageHr(1230));
  Sim().RestoreLink();
  ClearLog();
  double v = 0, a = 0, ovp = 0, ocp = 0;
  EXPECT_EQ(supply.get_Voltage(&v), S_OK);
  EXPECT_EQ(supply.get_Current(&a), S_OK);
  EXPECT_EQ(supply.get_Ovp(&ovp), S_OK);
  EXPECT_EQ(supply.get_Ocp(&ocp), S_OK);
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(a, 1.25);
  EXPECT_EQ(ovp, 15.0);
  EXPECT_EQ(ocp, 2.0);
  // None of the four getters sent anything, and the voltage is still 12.5 rather than the 7 that
  // failed.
  EXPECT_TRUE(Messages().empty());

  ASSERT_EQ(control_->Initialize(), S_OK);  // clears the caches
  EXPECT_EQ(supply.get_Voltage(&v), S_OK);
  // An emptied cache reads 0.
  EXPECT_EQ(v, 0.0);
}

// A read-back answers for this channel, even when another one was selected last.
TEST_F(SupplyTest, ReadBacksSelectTheirChannelFirst) {
  Identify(7);  // DGX60-3: read-back of set-points and OCP
  ASSERT_EQ(Supply(7, 1).put_Voltage(12.5), S_OK);
  ASSERT_EQ(Supply(7, 1).put_Ocp(3.3), S_OK);
  // Channel 2 is the last one selected, so reading channel 1 must select it again.
  ASSERT_EQ(Supply(7, 2).put_Voltage(3), S_OK);
  ClearLog();
  double v = 0, ocp = 0;
  EXPECT_EQ(Supply(7, 1).get_Voltage(&v), S_OK);
  EXPECT_EQ(Supply(7, 1).get_Ocp(&ocp), S_OK);
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(ocp, 3.3);
  // One selection serves both read-backs, and each read-back goes out as a query.
  EXPECT_EQ(Messages(), (Texts{"NODE 7;CH 1", "VSET?", "OCSET?"}));
}

TEST_F(SupplyTest, MonitoredValuesAndRegisters) {
  CSupply& supply = Equip(1, 2, 1, 0);
  Sim().ModifyChannel(1, 2, [](sim::ChannelState& ch) {
    ch.measuredVoltage = 7.25;
    ch.measuredCurrent = -0.5;
    ch.statusOverride = 0x10005;  // wider than a 16-bit register
  });
  double v = 0, a = 0;
  int16_t status = 0;
  EXPECT_EQ(supply.get_MonVoltage(&v), S_OK);
  EXPECT_EQ(supply.get_MonCurrent(&a), S_OK);
  EXPECT_EQ(supply.get_Status(&status), S_OK);
  EXPECT_EQ(v, 7.25);
  EXPECT_EQ(a, -0.5);
  // 0x10005 keeps only its low 16 bits, 0x0005, so the status reads 5.
  EXPECT_EQ(status, 5);
  // Funmask always talks to the controller, so the value read back comes from the simulator and
  // not from a cache.
  ASSERT_EQ(supply.put_Funmask(0x7F), S_OK);
  int16_t mask = 0;
  EXPECT_EQ(supply.get_Funmask(&mask), S_OK);
  EXPECT_EQ(mask, 0x7F);
}

// A reading beyond the range of a double has no value: the member fails with
// 1236 instead of reporting 0.
TEST_F(SupplyTest, ReadingBeyondADoubleIsAnError) {
  CSupply& supply = Equip(1, 2, 1, 0);
  sim::Fault huge = sim::Fault::Garbage("VOUT?");
  // The garbage reply "1e400" cannot be held by a double.
  huge.garbage = "1e400";
  Sim().InjectFault(huge);
  double v = -1;
  EXPECT_EQ(supply.get_MonVoltage(&v), static_cast<HRESULT>(0x800A04D4));
  EXPECT_NE(com::TakeErrorDescription().find("Error interpreting instrument response"), std::string::npos);
  // The second call succeeds, so the garbage answered only one query and the failed reading left
  // nothing behind.
  EXPECT_EQ(supply.get_MonVoltage(&v), S_OK);  // the next reading is read again
}

// Neither a feature of the controller: both succeed, send nothing and read 0.
TEST_F(SupplyTest, ModeAndUvpReadZero) {
  CSupply& supply = Equip(1, 1, 17, 0);
  ASSERT_EQ(supply.put_Uvp(3), S_OK);
  ASSERT_EQ(supply.put_Mode(3), S_OK);
  double uvp = 42;
  int16_t mode = 42;
  EXPECT_EQ(supply.get_Uvp(&uvp), S_OK);
  EXPECT_EQ(supply.get_Mode(&mode), S_OK);
  EXPECT_EQ(uvp, 0.0);
  EXPECT_EQ(mode, 0);
  EXPECT_TRUE(Messages().empty());
}

// ---------------------------------------------------------------- outputs

TEST_F(SupplyTest, AllChannelOutputSwitchesTheSiblingsWithAModel) {
  Identify(8);  // DGX150-1 on channels 1-3, switched together; channel 4 has no model
  Identify(2);  // JOX60-1 and JOX18-3N, switched one by one
  // One OUT sent to channel 2 switches channels 1 to 3 on node 8.
  ASSERT_EQ(Supply(8, 2).put_Output(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Supply(2, 1).put_Load(VARIANT_TRUE), S_OK);
  auto output = [](CSupply& s) {
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(s.get_Output(&on), S_OK);
    VARIANT_BOOL load = VARIANT_FALSE;
    EXPECT_EQ(s.get_Load(&load), S_OK);
    // Output and Load report the same state for every channel checked here.
    EXPECT_EQ(on, load);
    return on == VARIANT_TRUE;
  };
  EXPECT_TRUE(output(Supply(8, 1)));
  EXPECT_TRUE(output(Supply(8, 2)));
  EXPECT_TRUE(output(Supply(8, 3)));
  EXPECT_FALSE(output(Supply(8, 4)));
  EXPECT_TRUE(output(Supply(2, 1)));
  EXPECT_FALSE(output(Supply(2, 2)));
  // Each put sends a single OUT; the siblings follow without any traffic of their own.
  EXPECT_EQ(Messages(), (Texts{"NODE 8;CH 2", "OUT 1", "NODE 2;CH 1", "OUT 1"}));

  // Switching any sibling off switches the whole group off.
  ASSERT_EQ(Supply(8, 3).put_Output(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(output(Supply(8, 1)));
}

// ---------------------------------------------------------------- Tag

TEST_F(SupplyTest, TagKeepsACopy) {
  // Tag is used here without Equip, on a channel that has no model set by this test, and it sends
  // nothing.
  CSupply& supply = Supply(3, 2);
  Variant tag;
  EXPECT_EQ(supply.get_Tag(&tag), S_OK);
  EXPECT_TRUE(tag.IsEmpty());
  std::string text = "bench 4";
  ASSERT_EQ(supply.put_Tag(Variant(text)), S_OK);
  // Changing the source string after the put shows that the tag holds its own copy.
  text = "changed";
  EXPECT_EQ(supply.get_Tag(&tag), S_OK);
  EXPECT_EQ(tag.GetString(), "bench 4");
  // A tag of another VARIANT type replaces the old one.
  ASSERT_EQ(supply.put_Tag(Variant(int32_t{17})), S_OK);
  EXPECT_EQ(supply.get_Tag(&tag), S_OK);
  EXPECT_EQ(tag.GetI4(), 17);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace rmc7300::testing
