// The outputs collection and the output channels: the channel list from the
// HashCode, discovery per board kind, limits per board code, gates, the
// state decode against the simulator, and the controller's selection shared
// with a control and with another process.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "com/variant.h"
#include "driver_fixture.h"
#include "ivi/config_store.h"
#include "ivibase/ivi_status.h"
#include "ivibase/state_cache.h"
#include "os/testing/child_process.h"
#include "rmc7300/rmc7300_tlb.h"
#include "sim/server.h"
#include "sim/testing/sim_program.h"
#include "visa/visacom.h"

namespace vandrel7300::testing {
namespace {

using namespace ivicom;
using Strings = std::vector<std::string>;

std::string TakeDescription() {
  com::ComPtr<IErrorInfo> info;
  std::string description;
  if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(&description);
  return description;
}

// ---------------------------------------------------------------- channel list

Strings Names(IVandrel7300Outputs& outputs) {
  int32_t count = 0;
  EXPECT_EQ(outputs.get_Count(&count), S_OK);
  Strings names;
  for (int32_t i = 1; i <= count; ++i) {
    std::string name;
    EXPECT_EQ(outputs.get_Name(i, &name), S_OK);
    names.push_back(name);
  }
  return names;
}

TEST_F(DriverTest, ChannelListFromTheHashCode) {
  const Strings seven{"N1!C1", "N2!C1", "N2!C2", "N4!C1", "N4!C2", "N4!C3", "N4!C4"};
  struct Case {
    std::string driverSetup;
    Strings names;  // empty with count: every channel
    size_t count;
  } cases[] = {
      {"HashCode:8C0F", seven, 7},
      {"HashCode:8-C-0-F", seven, 7},
      {"HashCode:8c0f", seven, 7},
      {"HashCode:8G", {}, 144},
      {"Model=RMC7330", {}, 144},
      {"HashCode:", {}, 0},
      {"HashCode:" + std::string(35, '0') + "F", {"N36!C1", "N36!C2", "N36!C3", "N36!C4"}, 4},
      {"HashCode:" + std::string(37, 'F'), {}, 144},  // too long: unusable, every channel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driverSetup);
    ASSERT_EQ(Init("DriverSetup=" + c.driverSetup), S_OK);
    const Strings names = Names(*Outputs());
    EXPECT_EQ(names.size(), c.count);
    if (!c.names.empty()) {
      EXPECT_EQ(names, c.names);
    }
    ASSERT_EQ(driver_->Close(), S_OK);
  }
}

TEST_F(DriverTest, EmptyChannelListFindsNothing) {
  ASSERT_EQ(Init("DriverSetup=HashCode:"), S_OK);
  com::ComPtr<IVandrel7300Output> output;
  EXPECT_EQ(Outputs()->get_Item("N1!C1", output.Put()), E_IVI_UNKNOWN_CHANNEL_NAME);
}

TEST_F(DriverTest, ItemAndNameOfTheCollection) {
  ASSERT_EQ(Init(), S_OK);
  auto outputs = Outputs();
  com::ComPtr<IVandrel7300Output> output;
  EXPECT_EQ(outputs->get_Item("n1!c1", output.Put()), S_OK);  // without regard to case
  for (const char* bad : {"", "N37!C1", "N1!C5", "Out"}) {
    com::ComPtr<IVandrel7300Output> none;
    EXPECT_EQ(outputs->get_Item(bad, none.Put()), E_IVI_UNKNOWN_CHANNEL_NAME) << bad;
  }
  EXPECT_NE(TakeDescription().find("Out"), std::string::npos);
  std::string name = "x";
  EXPECT_EQ(outputs->get_Name(0, &name), E_IVI_INVALID_VALUE);
  EXPECT_EQ(name, "");
  EXPECT_NE(TakeDescription().find("0 as Index param"), std::string::npos);
  int32_t count = 0;
  ASSERT_EQ(outputs->get_Count(&count), S_OK);
  EXPECT_EQ(outputs->get_Name(count, &name), S_OK);
  EXPECT_EQ(outputs->get_Name(count + 1, &name), E_IVI_INVALID_VALUE);
  // The IviDCPwr view hands out the same output.
  com::ComPtr<ivi::IIviDCPwrOutputs> dcOutputs;
  ASSERT_EQ(com::QueryInterface(outputs.Get(), dcOutputs.Put()), S_OK);
  com::ComPtr<ivi::IIviDCPwrOutput> dcOutput;
  ASSERT_EQ(dcOutputs->get_Item("N1!C1", dcOutput.Put()), S_OK);
  com::ComPtr<IVandrel7300Output> same;
  ASSERT_EQ(com::QueryInterface(dcOutput.Get(), same.Put()), S_OK);
  EXPECT_EQ(same.Get(), output.Get());
}

// ---------------------------------------------------------------- discovery

TEST_F(DriverTest, DiscoveryPerBoardKind) {
  struct Case {
    const char* name;
    int32_t board;      // 0: not found
    const char* track;
    Strings wire;
  } cases[] = {
      {"N1!C1", 1, "JOX18-3", {"[BOARD? 1", "[NODE 1", "[EEPR? 1,2"}},
      {"N1!C2", 1, "JOX36-1.5", {"[BOARD? 1", "[NODE 1", "[EEPR? 2,2"}},
      {"N3!C2", 2, "ELK60-30", {}},
      {"N1!C3", 0, "", {}},   // an analogue board has two channels
      {"N4!C1", 0, "", {"[BOARD? 4", "[NODE 4", "[EEPR? 1,2"}},  // empty node
      {"N5!C2", 17, "DGX20-10", {"[BOARD? 5", "[NODE 5", "[EEPR? 1,2"}},
      {"N5!C3", 0, "", {}},   // module type 17 has two channels
      {"N6!C4", 33, "DGX35-5", {}},
      {"N7!C2", 34, "DGX60-3", {}},
      {"N8!C3", 35, "DGX150-1", {}},
      {"N8!C4", 0, "", {}},
      {"N9!C4", 34, "LNX48-2", {}},
  };
  ASSERT_EQ(Init(), S_OK);
  auto outputs = Outputs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    com::ComPtr<IVandrel7300Output> output;
    const HRESULT hr = outputs->get_Item(c.name, output.Put());
    if (!c.wire.empty()) {
      EXPECT_EQ(Messages(), c.wire);
    }
    if (c.board == 0) {
      EXPECT_EQ(hr, E_IVI_UNKNOWN_CHANNEL_NAME);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    int32_t type = 0;
    std::string track;
    ASSERT_EQ(output->get_OPType(&type), S_OK);
    ASSERT_EQ(output->get_TrackName(&track), S_OK);
    EXPECT_EQ(type, c.board);
    EXPECT_EQ(track, c.track);
    // Once discovered, Item asks the controller nothing.
    ClearLog();
    ASSERT_EQ(outputs->get_Item(c.name, output.Put()), S_OK);
    EXPECT_TRUE(Messages().empty());
  }
}

TEST_F(DriverTest, DiscoveryRefusals) {
  ASSERT_EQ(Init(), S_OK);
  auto outputs = Outputs();
  com::ComPtr<IVandrel7300Output> output;
  // "ERR" instead of an EEPROM word is no word (its E is no hex digit).
  Sim().InjectFault(sim::Fault::ErrReply(8, "[EEPR? 1,2"));
  EXPECT_EQ(outputs->get_Item("N7!C1", output.Put()), E_IVI_UNKNOWN_CHANNEL_NAME);
  // Tried again at the next Item.
  EXPECT_EQ(outputs->get_Item("N7!C1", output.Put()), S_OK);
  // A board answering its query with ERR holds no board.
  Sim().InjectFault(sim::Fault::ErrReply(8, "[BOARD? 6"));
  ClearLog();
  EXPECT_EQ(outputs->get_Item("N6!C1", output.Put()), E_IVI_UNKNOWN_CHANNEL_NAME);
  EXPECT_EQ(Messages(), (Strings{"[BOARD? 6"}));
  // A track the catalogue does not know: not a channel the driver can serve.
  Sim().SetEeprom(2, 2, 8);
  EXPECT_EQ(outputs->get_Item("N2!C2", output.Put()), E_IVI_UNKNOWN_CHANNEL_NAME);
  int32_t type = -1;
  // The discovery moved the controller's selection: the next member selects again.
  ASSERT_EQ(outputs->get_Item("N2!C1", output.Put()), S_OK);
  ClearLog();
  ASSERT_EQ(output->put_VoltageLevel(1.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 2", "CH 1", "VSET 1.00000"}));
  ASSERT_EQ(output->get_OPType(&type), S_OK);
  EXPECT_EQ(type, 1);
}

// Two threads discovering channels of one identifier at once: each gets its
// own channel's track, because the catalogue's search is serialised.
TEST_F(DriverTest, ConcurrentDiscoveriesKeepTheirTracks) {
  ASSERT_EQ(Init("Simulate=true"), S_OK);
  auto other = CreateDriver();
  ASSERT_EQ(other->Initialize("SIM0::GPIB::INSTR", VARIANT_TRUE, VARIANT_FALSE, "Simulate=true"), S_OK);
  com::ComPtr<IVandrel7300Outputs> outputs[2];
  ASSERT_EQ(driver_->get_Outputs(outputs[0].Put()), S_OK);
  ASSERT_EQ(other->get_Outputs(outputs[1].Put()), S_OK);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int node = 1; node <= 36; ++node)
        for (int channel = 1; channel <= 4; ++channel) {
          com::ComPtr<IVandrel7300Output> output;
          std::string track;
          if (outputs[t]->get_Item("N" + std::to_string(node) + "!C" + std::to_string(channel), output.Put()) != S_OK ||
              output->get_TrackName(&track) != S_OK || track != "LNX48-2")
            ++failures;
        }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  other->Close();
}

// ---------------------------------------------------------------- limits and gates per board code

enum class Member { Voltage, Current, Ovp, Ocp, Power };
const char* MemberName(Member m) {
  static const char* names[] = {"VoltageLevel", "CurrentLimit", "OVPLimit", "OCPLimit", "PowerLimit"};
  return names[static_cast<int>(m)];
}
HRESULT Put(IVandrel7300Output& output, Member m, double value) {
  switch (m) {
    case Member::Voltage: return output.put_VoltageLevel(value);
    case Member::Current: return output.put_CurrentLimit(value);
    case Member::Ovp: return output.put_OVPLimit(value);
    case Member::Ocp: return output.put_OCPLimit(value);
    case Member::Power: return output.put_PowerLimit(value);
  }
  return E_FAIL;
}

TEST_F(DriverTest, LimitsPerBoardCode) {
  struct Case {
    const char* channel;
    Member member;
    double limit;  // accepted; just above it refused. 0: the board does not have the member
  } cases[] = {
      // Board 1, JOX18-3: MaxV 18, LimitV 18.9, MaxA 3; no margin on analogue boards.
      {"N1!C1", Member::Voltage, 18.0}, {"N1!C1", Member::Current, 3.0}, {"N1!C1", Member::Ovp, 18.9},
      {"N1!C1", Member::Ocp, 0}, {"N1!C1", Member::Power, 0},
      // Board 2, PVA35-1.5.
      {"N3!C1", Member::Voltage, 35.0}, {"N3!C1", Member::Power, 0},
      // Board 17, DGX20-10: 5 % above the ratings.
      {"N5!C1", Member::Voltage, 21.0}, {"N5!C1", Member::Current, 10.5}, {"N5!C1", Member::Ovp, 21.0},
      {"N5!C1", Member::Ocp, 0},
      // Board 33, DGX35-5.
      {"N6!C1", Member::Voltage, 36.75}, {"N6!C1", Member::Power, 0},
      // Board 34, DGX60-3: LimitV 63, LimitA 3.15, power 1.05 x 60 x 3.
      {"N7!C1", Member::Voltage, 63.0}, {"N7!C1", Member::Current, 3.15}, {"N7!C1", Member::Ovp, 63.0},
      {"N7!C1", Member::Ocp, 3.15}, {"N7!C1", Member::Power, 189.0},
      // Board 35, DGX150-1.
      {"N8!C1", Member::Voltage, 157.5}, {"N8!C1", Member::Ocp, 1.05}, {"N8!C1", Member::Power, 157.5},
  };
  ASSERT_EQ(Init(), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channel << " " << MemberName(c.member) << " " << c.limit);
    auto output = Output(c.channel);
    if (c.limit == 0) {
      EXPECT_EQ(Put(*output, c.member, 1.0), E_IVI_PROPERTY_NOT_SUPPORTED);
      continue;
    }
    EXPECT_EQ(Put(*output, c.member, c.limit), S_OK);
    EXPECT_EQ(Put(*output, c.member, 0.0), S_OK);
    EXPECT_EQ(Put(*output, c.member, c.limit * 1.001), E_IVI_INVALID_VALUE);
    EXPECT_EQ(Put(*output, c.member, -0.001), E_IVI_INVALID_VALUE);
  }
}

TEST_F(DriverTest, SetPointsOnTheWire) {
  ASSERT_EQ(Init(), S_OK);
  auto digital = Output("N7!C1");
  ASSERT_EQ(digital->put_VoltageLevel(10.5), S_OK);
  ASSERT_EQ(digital->put_Enabled(VARIANT_TRUE), S_OK);
  ASSERT_EQ(digital->put_PowerLimit(52.5), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 7", "CH 1", "VSET 10.50000", "OUT 1", "OPP 52.50000"}));
  EXPECT_TRUE(Sim().Channel(7, 1).output);
  auto analogue = Output("N1!C2");
  ASSERT_EQ(analogue->put_Enabled(VARIANT_TRUE), S_OK);
  ASSERT_EQ(analogue->put_DigitalPort(255), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 1", "CH 2", "REM 1;OUT 1", "DSET 255"}));
  // A gate refuses after the selection.
  auto d33 = Output("N6!C1");
  EXPECT_EQ(d33->put_PowerLimit(1.0), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_EQ(d33->put_DigitalPort(1), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_EQ(Messages(), (Strings{"NODE 6", "CH 1"}));
  // Enabled get on board 1: refused before any selection.
  ClearLog();
  VARIANT_BOOL on = VARIANT_FALSE;
  EXPECT_EQ(analogue->get_Enabled(&on), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(digital->get_Enabled(&on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  // Measure on board 2 is not supported and sends nothing.
  auto type2 = Output("N3!C1");
  double value = 0;
  EXPECT_EQ(type2->Measure(Vandrel7300MeasurementVoltage, &value), E_IVI_METHOD_NOT_SUPPORTED);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(digital->Measure(7, &value), E_IVI_VALUE_NOT_SUPPORTED);
  EXPECT_NE(TakeDescription().find("7 as MeasurementType param"), std::string::npos);
}

TEST_F(DriverTest, RangeQueries) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N1!C1");
  double minimum = -1, maximum = -1;
  ASSERT_EQ(output->QueryVoltageLevelMinMax(&minimum, &maximum), S_OK);
  EXPECT_EQ(std::pair(minimum, maximum), std::pair(0.0, 18.0));
  ASSERT_EQ(output->QueryCurrentLimitMinMax(&minimum, &maximum), S_OK);
  EXPECT_EQ(std::pair(minimum, maximum), std::pair(0.0, 3.0));
  ASSERT_EQ(output->QueryPowerLimitMinMax(&minimum, &maximum), S_OK);
  EXPECT_EQ(std::pair(minimum, maximum), std::pair(0.0, 54.0));
  com::ComPtr<ivi::IIviDCPwrOutput> dc;
  ASSERT_EQ(com::QueryInterface(output.Get(), dc.Put()), S_OK);
  ASSERT_EQ(dc->QueryVoltageLevelMax(1.0, &maximum), S_OK);
  EXPECT_EQ(maximum, 18.0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DriverTest, NullOutPointers) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  double value = 0;
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"VoltageLevelMinMax min", [&] { return output->QueryVoltageLevelMinMax(nullptr, &value); }},
      {"CurrentLimitMinMax max", [&] { return output->QueryCurrentLimitMinMax(&value, nullptr); }},
      {"PowerLimitMinMax", [&] { return output->QueryPowerLimitMinMax(nullptr, nullptr); }},
      {"QueryState", [&] { return output->QueryState(0, nullptr); }},
      {"Measure", [&] { return output->Measure(1, nullptr); }},
      {"TrackName", [&] { return output->get_TrackName(nullptr); }},
      {"OPType", [&] { return output->get_OPType(nullptr); }},
      {"VoltageLevel get", [&] { return output->get_VoltageLevel(nullptr); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), E_IVI_NULL_POINTER) << name;
}

TEST_F(DriverTest, UnsupportedOutputMembers) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  com::ComPtr<ivi::IIviDCPwrOutput> dc;
  ASSERT_EQ(com::QueryInterface(output.Get(), dc.Put()), S_OK);
  int32_t number = -1;
  VARIANT_BOOL on = VARIANT_FALSE;
  EXPECT_EQ(dc->put_TriggerSource(0), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_EQ(dc->get_TriggeredVoltageLevel(nullptr), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_EQ(output->put_Boost(VARIANT_TRUE), E_IVI_PROPERTY_NOT_SUPPORTED);
  EXPECT_EQ(dc->ResetOutputProtection(), E_IVI_METHOD_NOT_SUPPORTED);
  EXPECT_EQ(dc->put_CurrentLimitBehavior(1), E_IVI_VALUE_NOT_SUPPORTED);
  EXPECT_EQ(dc->put_CurrentLimitBehavior(0), S_OK);
  ASSERT_EQ(dc->get_CurrentLimitBehavior(&number), S_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(dc->put_OVPEnabled(VARIANT_FALSE), E_IVI_VALUE_NOT_SUPPORTED);
  EXPECT_NE(TakeDescription().find("False"), std::string::npos);
  ASSERT_EQ(dc->get_OVPEnabled(&on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  EXPECT_EQ(dc->ConfigureRange(0, 5.0), S_OK);
  ClearLog();
  EXPECT_EQ(dc->ConfigureCurrentLimit(0, 1.5), S_OK);
  EXPECT_EQ(dc->ConfigureOVP(VARIANT_TRUE, 20.0), S_OK);
  EXPECT_EQ(dc->ConfigureOVP(VARIANT_FALSE, 21.0), E_IVI_VALUE_NOT_SUPPORTED);
  EXPECT_EQ(Messages(), (Strings{"NODE 7", "CH 1", "ISET 1.50000", "OVSET 20.00000", "OVSET 21.00000"}));
  ASSERT_EQ(driver_->Close(), S_OK);
  EXPECT_EQ(dc->ResetOutputProtection(), E_IVI_NOT_INITIALIZED);
}

// ---------------------------------------------------------------- state

TEST_F(DriverTest, QueryStateAgainstTheController) {
  ASSERT_EQ(Init(), S_OK);
  struct Case {
    const char* channel;
    int node, index;
    int status;
    int32_t state;
    bool in;
  } cases[] = {
      {"N5!C2", 5, 2, 0x02, 1, true},  {"N5!C2", 5, 2, 0x01, 1, false}, {"N8!C1", 8, 1, 0x80, 4, true},
      {"N8!C1", 8, 1, 0x40, 4, false}, {"N8!C1", 8, 1, 0x40, 1001, true}, {"N1!C1", 1, 1, 0xFF, 1001, false},
      {"N6!C1", 6, 1, 0x20, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channel << " status " << c.status << " state " << c.state);
    Sim().ModifyChannel(c.node, c.index, [&](sim::ChannelState& ch) { ch.statusOverride = c.status; });
    ASSERT_EQ(As<ivi::IIviDriverOperation>()->InvalidateAllAttributes(), S_OK);
    auto output = Output(c.channel);
    VARIANT_BOOL in = VARIANT_FALSE;
    ASSERT_EQ(output->QueryState(c.state, &in), S_OK);
    EXPECT_EQ(in, ToVariantBool(c.in));
  }
  // Within the status cache's lifetime a second query sends no "STS?".
  auto output = Output("N7!C1");
  VARIANT_BOOL in = VARIANT_FALSE;
  ASSERT_EQ(output->QueryState(0, &in), S_OK);
  ASSERT_EQ(output->QueryState(1, &in), S_OK);
  const Strings messages = Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "STS?"), 1);
  EXPECT_EQ(output->QueryState(5, &in), E_IVI_INVALID_VALUE);
  EXPECT_NE(TakeDescription().find("5 as OutputState param"), std::string::npos);
  // Board 2 reports no state and is not asked.
  auto type2 = Output("N3!C1");
  ASSERT_EQ(type2->QueryState(4, &in), S_OK);
  EXPECT_EQ(in, VARIANT_FALSE);
  EXPECT_TRUE(Messages().empty());
}

// ---------------------------------------------------------------- selection

TEST_F(DriverTest, AFailedSelectionAbortsTheMember) {
  ASSERT_EQ(Init(), S_OK);
  auto first = Output("N7!C1");
  auto second = Output("N7!C2");
  ASSERT_EQ(first->put_VoltageLevel(1.0), S_OK);
  ShortenTimeoutOf(*driver_);
  ClearLog();
  // The channel selection is lost on the way: the set-point must not follow
  // the controller's old selection (channel 1).
  Sim().InjectFault(sim::Fault::DropLink("CH 2"));
  EXPECT_TRUE(FAILED(second->put_VoltageLevel(2.0)));
  // The failure is the member's: reported under its name.
  const std::string description = TakeDescription();
  EXPECT_NE(description.find("VISA Error in the method \"put_VoltageLevel\""), std::string::npos) << description;
  Sim().RestoreLink();
  EXPECT_DOUBLE_EQ(Sim().Channel(7, 1).voltage, 1.0);
  // The selection is sent again before the next command.
  ClearLog();
  ASSERT_EQ(second->put_VoltageLevel(2.0), S_OK);
  EXPECT_EQ(Messages(), (Strings{"NODE 7", "CH 2", "VSET 2.00000"}));
  EXPECT_DOUBLE_EQ(Sim().Channel(7, 1).voltage, 1.0);
  EXPECT_DOUBLE_EQ(Sim().Channel(7, 2).voltage, 2.0);
}

// A failed selection names the member that failed, with the selection's
// own code and text: here the controller's error flags read after "CH"
// (QueryInstrumentStatus on).
TEST_F(DriverTest, AFailedSelectionIsReportedUnderTheMembersName) {
  ASSERT_EQ(Init("QueryInstrStatus=true"), S_OK);
  auto output = Output("N7!C2");
  ASSERT_EQ(Output("N7!C1")->put_VoltageLevel(1.0), S_OK);
  // A command the controller does not know sets its header error flag.
  com::ComPtr<IUnknown> session;
  com::ComPtr<visacom::IMessage> message;
  ASSERT_EQ(driver_->get_VisaSession(session.Put()), S_OK);
  ASSERT_EQ(session.As(message), S_OK);
  ClearLog();
  int32_t written = 0;
  ASSERT_EQ(message->WriteString("BOGUS 1\n", &written), S_OK);
  double value = 0;
  EXPECT_EQ(output->get_VoltageLevel(&value), E_IVI_INSTRUMENT_STATUS);
  EXPECT_EQ(TakeDescription(),
            "IVI Error in the method \"get_VoltageLevel\" in the component \"Vandrel7300\".\n"
            "E_IVI_INSTRUMENT_STATUS: Instrument error detected. Use ErrorQuery() to determine the error(s)");
  EXPECT_EQ(Messages(), (Strings{"BOGUS 1", "CH 2", "ERR?"}));
}

// A switched output reads back its new state at once, within the status
// cache's lifetime.
TEST_F(DriverTest, StateRightAfterTheSwitch) {
  ASSERT_EQ(Init(), S_OK);
  auto output = Output("N7!C1");
  VARIANT_BOOL state = VARIANT_TRUE;
  ASSERT_EQ(output->QueryState(ivi::IviDCPwrOutputConstantVoltage, &state), S_OK);
  EXPECT_EQ(state, VARIANT_FALSE);
  for (const VARIANT_BOOL on : {VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}) {
    const auto switched = std::chrono::steady_clock::now();
    ASSERT_EQ(output->put_Enabled(on), S_OK);
    ASSERT_EQ(output->QueryState(ivi::IviDCPwrOutputConstantVoltage, &state), S_OK);
    EXPECT_EQ(state, on);
    VARIANT_BOOL enabled = on == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE;
    ASSERT_EQ(output->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, on);
    EXPECT_LT(std::chrono::steady_clock::now() - switched, ivicom::kStatusCacheLifetime);
  }
}

com::ComPtr<rmc7300::ISupply> ControlSupply(rmc7300::IRmc7300& control, int node, int channel) {
  com::ComPtr<IDispatch> moduleObject, supplyObject;
  com::ComPtr<rmc7300::IModule> module;
  com::ComPtr<rmc7300::ISupply> supply;
  EXPECT_EQ(control.get_Modules(com::Variant(int16_t(node)), moduleObject.Put()), S_OK);
  EXPECT_EQ(com::QueryInterface(moduleObject.Get(), module.Put()), S_OK);
  std::string name;
  EXPECT_EQ(module->get_ModuleName(&name), S_OK);
  EXPECT_EQ(module->get_Supplies(com::Variant(int16_t(channel)), supplyObject.Put()), S_OK);
  EXPECT_EQ(com::QueryInterface(supplyObject.Get(), supply.Put()), S_OK);
  return supply;
}

TEST_F(DriverTest, AnIviClientAndAControlShareTheSelection) {
  ASSERT_EQ(Init(), S_OK);
  com::ComPtr<rmc7300::IRmc7300> control;
  ASSERT_EQ(com::CreateInstance<rmc7300::IRmc7300>(rmc7300::kProgIdRmc7300, control), S_OK);
  ASSERT_EQ(control->Connect("sim0::gpib::instr"), S_OK);  // another spelling of one resource
  auto supply = ControlSupply(*control, 1, 2);
  auto output = Output("N1!C1");
  ASSERT_EQ(output->put_VoltageLevel(1.0), S_OK);
  ASSERT_EQ(supply->put_Voltage(2.0), S_OK);
  ASSERT_EQ(output->put_VoltageLevel(3.0), S_OK);
  ASSERT_EQ(supply->put_Voltage(4.0), S_OK);
  ASSERT_EQ(output->put_CurrentLimit(0.5), S_OK);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 1).voltage, 3.0);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 1).current, 0.5);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 2).voltage, 4.0);
  control->Disconnect();
}

// Two drivers in two processes on one controller served on a pseudo-terminal,
// naming it alike (a link to it) or not (the link and the pseudo-terminal's
// own path): the controller has one selection whatever the spelling.
// Both children are forked before the server starts its thread (a fork while
// another thread allocates can leave the child's allocator locked under the
// sanitizers); they reach the pseudo-terminal through a link named in advance
// and start when told.
TEST(TwoProcesses, EachSetPointLandsOnItsChannel) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("vandrel7300-test-pty-" + std::to_string(::getpid()));
  const std::string viaLink = "ASRL" + link.string() + "::INSTR";
  for (const bool bByPath : {false, true}) {
    SCOPED_TRACE(bByPath ? "the link and the pseudo-terminal's path" : "both through the link");
    os::testing::Signal toA, toB, fromA, fromB;
    auto child = [&](os::testing::Signal& go, os::testing::Signal& done, bool byPath, const char* channel,
                     std::vector<double> steps) {
      return [&, byPath, channel, steps] {
        if (!go.WaitFor(os::testing::kLongWait)) return false;
        const std::string resource = byPath ? "ASRL" + std::filesystem::read_symlink(link).string() + "::INSTR" : viaLink;
        com::ScopedCoInitialize init;
        auto driver = CreateDriver();
        if (!driver || driver->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, "") != S_OK) return false;
        com::ComPtr<IVandrel7300Outputs> outputs;
        com::ComPtr<IVandrel7300Output> output;
        if (driver->get_Outputs(outputs.Put()) != S_OK || outputs->get_Item(channel, output.Put()) != S_OK) return false;
        done.Notify();
        for (double volts : steps) {
          if (!go.WaitFor(os::testing::kLongWait)) return false;
          if (output->put_VoltageLevel(volts) != S_OK) return false;
          double back = 0;  // its reply: the controller has taken the set-point
          if (output->Measure(Vandrel7300MeasurementVoltage, &back) != S_OK) return false;
          done.Notify();
        }
        return driver->Close() == S_OK;
      };
    };
    os::testing::ChildProcess a(child(toA, fromA, false, "N7!C1", {1.0, 3.0}));
    os::testing::ChildProcess b(child(toB, fromB, bByPath, "N7!C2", {2.0}));
    auto model = std::make_shared<sim::Controller>();
    sim::ServerOptions options;
    options.linkPath = link;
    sim::Server server(model, options);
    // Start-up, then A, B, A: each waits for the other's set-point to be taken.
    for (auto* step : {&toA, &toB, &toA, &toB, &toA}) {
      step->Notify();
      ASSERT_TRUE((step == &toB ? fromB : fromA).WaitFor(os::testing::kLongWait));
    }
    EXPECT_TRUE(a.Succeeded());
    EXPECT_TRUE(b.Succeeded());
    EXPECT_DOUBLE_EQ(model->Channel(7, 1).voltage, 3.0);
    EXPECT_DOUBLE_EQ(model->Channel(7, 2).voltage, 2.0);
    server.Stop();
    std::filesystem::remove(link);
  }
}

// Two drivers on one controller served on a pseudo-terminal, one naming it by
// a link and one by the terminal's own path, set one channel in turn: each
// set-point that differs from the controller's goes out, as the cached value
// is the line's, not the spelling's.
TEST(TwoSpellings, ACachedSetPointIsTheLinesNotTheSpellings) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("vandrel7300-test-spelling-" + std::to_string(::getpid()));
  auto model = std::make_shared<sim::Controller>();
  sim::ServerOptions options;
  options.linkPath = link;
  sim::Server server(model, options);
  com::ScopedCoInitialize init;
  auto byLink = CreateDriver();
  auto byPath = CreateDriver();
  ASSERT_TRUE(byLink && byPath);
  ASSERT_EQ(byLink->Initialize("ASRL" + link.string() + "::INSTR", VARIANT_TRUE, VARIANT_FALSE, ""), S_OK);
  ASSERT_EQ(byPath->Initialize(server.SerialResource(), VARIANT_TRUE, VARIANT_FALSE, ""), S_OK);
  auto a = OutputOf(*byLink, "N7!C1");
  auto b = OutputOf(*byPath, "N7!C1");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->put_VoltageLevel(5.0), S_OK);
  ASSERT_EQ(b->put_VoltageLevel(3.0), S_OK);
  ASSERT_EQ(a->put_VoltageLevel(5.0), S_OK);
  double level = 0;
  ASSERT_EQ(b->get_VoltageLevel(&level), S_OK);
  EXPECT_DOUBLE_EQ(level, 5.0);
  ASSERT_EQ(a->Measure(Vandrel7300MeasurementVoltage, &level), S_OK);  // its reply: the set-point was taken
  EXPECT_DOUBLE_EQ(model->Channel(7, 1).voltage, 5.0);
  EXPECT_EQ(byLink->Close(), S_OK);
  EXPECT_EQ(byPath->Close(), S_OK);
  server.Stop();
  std::filesystem::remove(link);
}

// Simulate switched on and off in one process leaves no trace for a driver
// of another process on the same controller, served on a pseudo-terminal:
// neither the simulated selection nor the simulated set-point.
TEST(TwoProcesses, SimulationInOneIsNoSelectionOrCacheInTheOther) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("vandrel7300-test-sim-pty-" + std::to_string(::getpid()));
  const std::string resource = "ASRL" + link.string() + "::INSTR";
  os::testing::Signal go, done;
  os::testing::ChildProcess other([&] {
    if (!go.WaitFor(os::testing::kLongWait)) return false;
    com::ScopedCoInitialize init;
    auto driver = CreateDriver();
    if (!driver || driver->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, "") != S_OK) return false;
    com::ComPtr<IVandrel7300Outputs> outputs;
    com::ComPtr<IVandrel7300Output> output;
    if (driver->get_Outputs(outputs.Put()) != S_OK || outputs->get_Item("N2!C1", output.Put()) != S_OK) return false;
    done.Notify();
    if (!go.WaitFor(os::testing::kLongWait)) return false;
    double value = -1;
    const bool ok = output->get_VoltageLevel(&value) == S_OK && value == 2.0 &&
                    output->put_VoltageLevel(9.0) == S_OK && output->put_VoltageLevel(7.0) == S_OK;
    done.Notify();
    return driver->Close() == S_OK && ok;
  });
  auto model = std::make_shared<sim::Controller>();
  model->ModifyChannel(2, 1, [](sim::ChannelState& ch) { ch.voltage = 2.0; });
  sim::ServerOptions options;
  options.linkPath = link;
  sim::Server server(model, options);
  go.Notify();
  ASSERT_TRUE(done.WaitFor(os::testing::kLongWait));
  auto driver = CreateDriver();
  ASSERT_EQ(driver->Initialize(resource, VARIANT_TRUE, VARIANT_FALSE, "DriverSetup=HashCode:CC"), S_OK);
  com::ComPtr<IVandrel7300Outputs> outputs;
  com::ComPtr<IVandrel7300Output> n11, n21;
  ASSERT_EQ(driver->get_Outputs(outputs.Put()), S_OK);
  ASSERT_EQ(outputs->get_Item("N1!C1", n11.Put()), S_OK);
  ASSERT_EQ(n11->put_VoltageLevel(1.0), S_OK);  // the controller's selection: N1!C1
  double measured = 0;  // its reply: the controller has taken the set-point before the log is cleared
  ASSERT_EQ(n11->Measure(Vandrel7300MeasurementVoltage, &measured), S_OK);
  com::ComPtr<ivi::IIviDriverOperation> operation;
  ASSERT_EQ(com::QueryInterface(driver.Get(), operation.Put()), S_OK);
  ASSERT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK);
  ASSERT_EQ(outputs->get_Item("N2!C1", n21.Put()), S_OK);
  ASSERT_EQ(n21->put_VoltageLevel(7.0), S_OK);
  model->ClearLog();
  go.Notify();  // the other process: reads 2.0, sets 9.0 and 7.0 on N2!C1
  ASSERT_TRUE(done.WaitFor(os::testing::kLongWait));
  EXPECT_TRUE(other.Succeeded());
  // Its last two set-points are writes without a reply: they may still be on
  // the wire when the other process says it is done.
  const auto deadline = std::chrono::steady_clock::now() + os::testing::kLongWait;
  while (model->Messages().size() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(model->Messages(), (Strings{"NODE 2", "VSET?", "VSET 9.00000", "VSET 7.00000"}));
  EXPECT_DOUBLE_EQ(model->Channel(2, 1).voltage, 7.0);
  EXPECT_DOUBLE_EQ(model->Channel(1, 1).voltage, 1.0);
  // Back in this process, off again: the real board, and 9.0 goes to N2!C1.
  ASSERT_EQ(operation->put_Simulate(VARIANT_FALSE), S_OK);
  int32_t type = 0;
  ASSERT_EQ(n21->get_OPType(&type), S_OK);
  EXPECT_EQ(type, 1);
  model->ClearLog();
  ASSERT_EQ(n21->put_VoltageLevel(9.0), S_OK);
  double back = 0;  // its reply: the controller has taken the set-point
  ASSERT_EQ(n21->Measure(Vandrel7300MeasurementVoltage, &back), S_OK);
  // Its discovery moved the controller's selection: selected again.
  EXPECT_EQ(model->Messages(), (Strings{"NODE 2", "CH 1", "VSET 9.00000", "VOUT?"}));
  EXPECT_DOUBLE_EQ(model->Channel(2, 1).voltage, 9.0);
  EXPECT_DOUBLE_EQ(model->Channel(1, 1).voltage, 1.0);
  EXPECT_EQ(driver->Close(), S_OK);
  server.Stop();
  std::filesystem::remove(link);
}

// ---------------------------------------------------------------- end to end

// A client's whole path through the IviDCPwr class interfaces, against
// rmc7300-sim on its pseudo-terminal: what the controller holds is read back
// with caching off.
TEST(EndToEnd, ThroughTheClassInterfacesAgainstRmc7300Sim) {
  sim::testing::SimProgram sim;
  const std::string resource = sim.Line();  // its pseudo-terminal
  ASSERT_TRUE(resource.starts_with("ASRL")) << resource;
  com::ComPtr<ivi::IIviDCPwr> driver;
  ASSERT_EQ(com::CreateInstance<ivi::IIviDCPwr>(kProgIdVandrel7300, driver), S_OK);
  ASSERT_EQ(driver->Initialize(resource, VARIANT_TRUE, VARIANT_TRUE, "QueryInstrStatus=true"), S_OK);
  com::ComPtr<ivi::IIviDCPwrOutputs> outputs;
  ASSERT_EQ(driver->get_Outputs(outputs.Put()), S_OK);
  com::ComPtr<ivi::IIviDCPwrOutput> output;
  ASSERT_EQ(outputs->get_Item("N1!C1", output.Put()), S_OK);
  ASSERT_EQ(output->put_VoltageLevel(12.5), S_OK);
  ASSERT_EQ(output->put_CurrentLimit(1.25), S_OK);
  ASSERT_EQ(output->put_Enabled(VARIANT_TRUE), S_OK);
  double volts = 0, amps = -1;
  ASSERT_EQ(output->Measure(ivi::IviDCPwrMeasurementVoltage, &volts), S_OK);
  ASSERT_EQ(output->Measure(ivi::IviDCPwrMeasurementCurrent, &amps), S_OK);
  EXPECT_DOUBLE_EQ(volts, 12.5);
  VARIANT_BOOL constantVoltage = VARIANT_FALSE;
  ASSERT_EQ(output->QueryState(ivi::IviDCPwrOutputConstantVoltage, &constantVoltage), S_OK);
  EXPECT_EQ(constantVoltage, VARIANT_TRUE);
  com::ComPtr<ivi::IIviDriverOperation> operation;
  ASSERT_EQ(driver->get_DriverOperation(operation.Put()), S_OK);
  ASSERT_EQ(operation->put_Cache(VARIANT_FALSE), S_OK);
  double held = 0;
  ASSERT_EQ(output->get_VoltageLevel(&held), S_OK);
  EXPECT_DOUBLE_EQ(held, 12.5);
  ASSERT_EQ(output->get_CurrentLimit(&held), S_OK);
  EXPECT_DOUBLE_EQ(held, 1.25);
  int32_t code = -1;
  std::string message;
  com::ComPtr<ivi::IIviDriverUtility> utility;
  ASSERT_EQ(driver->get_Utility(utility.Put()), S_OK);
  ASSERT_EQ(utility->ErrorQuery(&code, &message), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(driver->Close(), S_OK);
}

// ---------------------------------------------------------------- a logical name

TEST(LogicalName, InitialisesLikeItsResourceDescriptor) {
  using namespace ivi::config;
  sim::InProcess::Enable();
  auto make = [](std::string_view progId, auto& item) { ASSERT_EQ(com::CreateInstance(progId, item), S_OK); };
  com::ComPtr<IIviConfigStore> store;
  make(kProgIdConfigStore, store);
  com::ComPtr<IIviSoftwareModule> module;
  make(kProgIdSoftwareModule, module);
  module->put_Name("Vandrel7300");
  com::ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Put());
  ASSERT_EQ(modules->Add(module.Get()), S_OK);
  com::ComPtr<IIviHardwareAsset> asset;
  make(kProgIdHardwareAsset, asset);
  asset->put_Name("Bench");
  asset->put_IOResourceDescriptor("SIM0::GPIB::INSTR");
  com::ComPtr<IIviHardwareAssetCollection> assets;
  store->get_HardwareAssets(assets.Put());
  ASSERT_EQ(assets->Add(asset.Get()), S_OK);
  com::ComPtr<IIviDriverSession> session;
  make(kProgIdDriverSession, session);
  session->put_Name("BenchSession");
  session->putref_SoftwareModule(module.Get());
  session->putref_HardwareAsset(asset.Get());
  session->put_DriverSetup("HashCode:C");
  com::ComPtr<IIviVirtualNameCollection> virtualNames;
  session->get_VirtualNames(virtualNames.Put());
  com::ComPtr<IIviVirtualName> out;
  make(kProgIdVirtualName, out);
  out->put_Name("Out");
  out->put_MapTo("N1!C2");
  ASSERT_EQ(virtualNames->Add(out.Get()), S_OK);
  com::ComPtr<IIviDriverSessionCollection> sessions;
  store->get_DriverSessions(sessions.Put());
  ASSERT_EQ(sessions->Add(session.Get()), S_OK);
  com::ComPtr<IIviLogicalName> logical;
  make(kProgIdLogicalName, logical);
  logical->put_Name("BenchPower");
  logical->putref_Session(session.Get());
  com::ComPtr<IIviLogicalNameCollection> logicalNames;
  store->get_LogicalNames(logicalNames.Put());
  ASSERT_EQ(logicalNames->Add(logical.Get()), S_OK);
  ASSERT_EQ(store->Serialize(""), S_OK);

  auto driver = CreateDriver();
  ASSERT_EQ(driver->Initialize("BenchPower", VARIANT_TRUE, VARIANT_FALSE, ""), S_OK);
  com::ComPtr<ivi::IIviDriverOperation> op;
  ASSERT_EQ(com::QueryInterface(driver.Get(), op.Put()), S_OK);
  std::string text;
  ASSERT_EQ(op->get_LogicalName(&text), S_OK);
  EXPECT_EQ(text, "BenchPower");
  ASSERT_EQ(op->get_IoResourceDescriptor(&text), S_OK);
  EXPECT_EQ(text, "SIM0::GPIB::INSTR");
  com::ComPtr<IVandrel7300Outputs> outputs;
  ASSERT_EQ(driver->get_Outputs(outputs.Put()), S_OK);
  EXPECT_EQ(Names(*outputs), (Strings{"N1!C1", "N1!C2"}));
  com::ComPtr<IVandrel7300Output> output;
  ASSERT_EQ(outputs->get_Item("Out", output.Put()), S_OK);
  ASSERT_EQ(output->put_VoltageLevel(7.0), S_OK);
  EXPECT_DOUBLE_EQ(sim::InProcess::Controller().Channel(1, 2).voltage, 7.0);
  driver->Close();
  // The store is left empty again for the other tests of the program.
  ASSERT_EQ(logicalNames->Remove(com::Variant("BenchPower")), S_OK);
  ASSERT_EQ(store->Serialize(""), S_OK);
  sim::InProcess::Disable();
}

}  // namespace
}  // namespace vandrel7300::testing
