// The instrument functions and the attribute dispatch against the simulated
// controller: what each reaches, what it returns, what goes on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <thread>

#include "com/comptr.h"
#include "os/testing/child_process.h"
#include "session.h"
#include "sim/server.h"
#include "sim/set_points.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "visa/visacom.h"
#include "wrapper_fixture.h"

namespace vd7300::testing {
namespace {

using namespace std::chrono_literals;

// True when some logged message equals `text` exactly; a message that only contains `text` does
// not count, so each expected wire text is spelled out in full.
bool Sent(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// ---------------------------------------------------------------- argument checks

// Every function with the pointers it must check, called with null ones.
TEST_F(WrapperTest, NullPointersAndInvalidHandles) {
  // A valid session, so that in each withNull call the null pointer is the only thing wrong.
  const ViSession open = Open();
  ViInt32 i32 = 0;
  ViInt16 i16 = 0;
  ViReal64 r64 = 0;
  ViBoolean b = 0;
  ViSession s = 0;
  // 256 bytes, the size of the C surface's fixed text buffers (kTextBufferSize). self_test,
  // error_query and revision_query take no buffer size, so their buffers must be at least this
  // large.
  char text[256];
  struct Call {
    const char* name;
    // `valid` is the same call with every pointer set, and is used only for the handle checks.
    // Rows with no `valid` share their function with a row that has one.
    std::function<ViStatus(ViSession)> withNull;  // nullptr: no pointer to check
    std::function<ViStatus(ViSession)> valid;
  };
  // Several rows pin an order of checks. The 1150001 row gets VI_ERROR_USER_BUF although that id
  // is reported as not supported on this board, so the null pointer is judged before the
  // attribute. ReadInstrData's valid call uses count 0, so it would read nothing even if a bad
  // handle got through.
  const Call calls[] = {
      {"self_test result", [&](ViSession vi) { return vd7300_self_test(vi, nullptr, text); },
       [&](ViSession vi) { return vd7300_self_test(vi, &i16, text); }},
      {"self_test message", [&](ViSession vi) { return vd7300_self_test(vi, &i16, nullptr); }, nullptr},
      {"error_query code", [&](ViSession vi) { return vd7300_error_query(vi, nullptr, text); },
       [&](ViSession vi) { return vd7300_error_query(vi, &i32, text); }},
      {"error_query message", [&](ViSession vi) { return vd7300_error_query(vi, &i32, nullptr); }, nullptr},
      {"revision_query driver", [&](ViSession vi) { return vd7300_revision_query(vi, nullptr, text); },
       [&](ViSession vi) { return vd7300_revision_query(vi, text, text); }},
      {"revision_query firmware", [&](ViSession vi) { return vd7300_revision_query(vi, text, nullptr); }, nullptr},
      {"ReadInstrData buffer", [&](ViSession vi) { return vd7300_ReadInstrData(vi, 10, nullptr, &i32); },
       [&](ViSession vi) { return vd7300_ReadInstrData(vi, 0, text, &i32); }},
      {"ReadInstrData count", [&](ViSession vi) { return vd7300_ReadInstrData(vi, 10, text, nullptr); }, nullptr},
      {"QueryOutputState", [&](ViSession vi) { return vd7300_QueryOutputState(vi, "N1!C1", 0, nullptr); },
       [&](ViSession vi) { return vd7300_QueryOutputState(vi, "N1!C1", 0, &b); }},
      {"Measure", [&](ViSession vi) { return vd7300_Measure(vi, "N1!C1", 1, nullptr); },
       [&](ViSession vi) { return vd7300_Measure(vi, "N1!C1", 1, &r64); }},
      {"InputDigitalPort", [&](ViSession vi) { return vd7300_InputDigitalPort(vi, "N1!C1", nullptr); },
       [&](ViSession vi) { return vd7300_InputDigitalPort(vi, "N1!C1", &i32); }},
      {"QueryOPType", [&](ViSession vi) { return vd7300_QueryOPType(vi, "N1!C1", nullptr); },
       [&](ViSession vi) { return vd7300_QueryOPType(vi, "N1!C1", &i32); }},
      {"QueryTrackName", [&](ViSession vi) { return vd7300_QueryTrackName(vi, "N1!C1", 10, nullptr); },
       [&](ViSession vi) { return vd7300_QueryTrackName(vi, "N1!C1", 10, text); }},
      {"GetAttributeViInt32", [&](ViSession vi) { return vd7300_GetAttributeViInt32(vi, "", 1050203, nullptr); },
       [&](ViSession vi) { return vd7300_GetAttributeViInt32(vi, "", 1050203, &i32); }},
      {"GetAttributeViReal64 (specific id)",
       [&](ViSession vi) { return vd7300_GetAttributeViReal64(vi, "N1!C1", 1150001, nullptr); }, nullptr},
      {"GetAttributeViReal64", [&](ViSession vi) { return vd7300_GetAttributeViReal64(vi, "N1!C1", 1250001, nullptr); },
       [&](ViSession vi) { return vd7300_GetAttributeViReal64(vi, "N1!C1", 1250001, &r64); }},
      {"GetAttributeViBoolean", [&](ViSession vi) { return vd7300_GetAttributeViBoolean(vi, "", 1050004, nullptr); },
       [&](ViSession vi) { return vd7300_GetAttributeViBoolean(vi, "", 1050004, &b); }},
      {"GetAttributeViString", [&](ViSession vi) { return vd7300_GetAttributeViString(vi, "", 1050302, 8, nullptr); },
       [&](ViSession vi) { return vd7300_GetAttributeViString(vi, "", 1050302, 8, text); }},
      {"GetAttributeViSession", [&](ViSession vi) { return vd7300_GetAttributeViSession(vi, "", 1, nullptr); },
       [&](ViSession vi) { return vd7300_GetAttributeViSession(vi, "", 1, &s); }},
  };
  // Each row gets two checks: the null pointer on the open session must give VI_ERROR_USER_BUF,
  // and the all-valid call on handle 0 and on handle -1 must give VI_ERROR_INV_OBJECT.
  for (const Call& c : calls) {
    EXPECT_EQ(c.withNull(open), VI_ERROR_USER_BUF) << c.name;
    if (!c.valid) continue;
    // 0 is VI_NULL; -1 is cast because ViSession is unsigned, so it becomes the largest handle
    // value.
    for (ViSession bad : {ViSession{0}, static_cast<ViSession>(-1)})
      EXPECT_EQ(c.valid(bad), VI_ERROR_INV_OBJECT) << c.name;
  }
  // Every call above failed, yet the session's stored error is still 0: a rejected argument
  // returns its status without recording an error.
  EXPECT_EQ(TakeError(open).code, 0) << "argument failures store no error";
}

// Functions that take no output pointer, or are given null outputs here (GetChannelName as a size
// query, the MinMax queries), must still report VI_ERROR_INV_OBJECT for a bad handle. For these
// calls the handle is what gets reported first.
TEST_F(WrapperTest, InvalidHandleTable) {
  const std::function<ViStatus(ViSession)> calls[] = {
      [](ViSession vi) { return vd7300_reset(vi); },
      [](ViSession vi) { return vd7300_ResetWithDefaults(vi); },
      [](ViSession vi) { return vd7300_Disable(vi); },
      [](ViSession vi) { return vd7300_InvalidateAllAttributes(vi); },
      [](ViSession vi) { return vd7300_GetChannelName(vi, 1, 0, nullptr); },
      [](ViSession vi) { return vd7300_WriteInstrData(vi, "x"); },
      [](ViSession vi) { return vd7300_ConfigureOutputEnabled(vi, "N1!C1", VI_TRUE); },
      [](ViSession vi) { return vd7300_ConfigureVoltageLevel(vi, "N1!C1", 1); },
      [](ViSession vi) { return vd7300_ConfigureCurrentLimit(vi, "N1!C1", 0, 1); },
      [](ViSession vi) { return vd7300_ResetOutputProtection(vi, "N1!C1"); },
      [](ViSession vi) { return vd7300_ConfigurePowerLimit(vi, "N1!C1", 1); },
      [](ViSession vi) { return vd7300_ConfigureOVPLimit(vi, "N1!C1", 1); },
      [](ViSession vi) { return vd7300_ConfigureOCPLimit(vi, "N1!C1", 1); },
      [](ViSession vi) { return vd7300_OutputDigitalPort(vi, "N1!C1", 1); },
      [](ViSession vi) { return vd7300_QueryVoltageLevelMinMax(vi, "N1!C1", nullptr, nullptr); },
      [](ViSession vi) { return vd7300_QueryCurrentLimitMinMax(vi, "N1!C1", nullptr, nullptr); },
      [](ViSession vi) { return vd7300_QueryPowerLimitMinMax(vi, "N1!C1", nullptr, nullptr); },
      [](ViSession vi) { return vd7300_SetAttributeViInt32(vi, "", 1150102, 1); },
      [](ViSession vi) { return vd7300_SetAttributeViReal64(vi, "", 1250001, 1); },
      [](ViSession vi) { return vd7300_SetAttributeViBoolean(vi, "", std::numeric_limits<ViAttr>::max(), 1); },
  };
  // The lambdas have no names, so failures are labelled with the row index.
  int row = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(call(0), VI_ERROR_INV_OBJECT) << "row " << row;
    EXPECT_EQ(call(static_cast<ViSession>(-7)), VI_ERROR_INV_OBJECT) << "row " << row;
    // 0x7FFFFFF0 is a positive handle that this test never opened, so it covers "unknown" as well
    // as "malformed".
    EXPECT_EQ(call(0x7FFFFFF0), VI_ERROR_INV_OBJECT) << "row " << row << ", unknown handle";
    ++row;
  }
  // The two setters that accept no identifier ask no driver: an unknown
  // handle gets the attribute's status, one of 0 or below the handle's.
  for (ViSession vi : {ViSession{0}, static_cast<ViSession>(-7)}) {
    // For 0 and negative handles these two setters behave like every other function.
    EXPECT_EQ(vd7300_SetAttributeViString(vi, "", 1, "x"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(vd7300_SetAttributeViSession(vi, "", 1, 1), VI_ERROR_INV_OBJECT);
  }
  // The unknown positive handle gets the attribute status, not VI_ERROR_INV_OBJECT: these setters
  // answer from the id alone, without looking up a driver.
  EXPECT_EQ(vd7300_SetAttributeViString(0x7FFFFFF0, "", 1, "x"), IVI_ERROR_INVALID_ATTRIBUTE);
  EXPECT_EQ(vd7300_SetAttributeViSession(0x7FFFFFF0, "", 1, 1), IVI_ERROR_INVALID_ATTRIBUTE);
}

// ---------------------------------------------------------------- attribute dispatch

struct Outcome {
  // The status the call returned.
  ViStatus status;
  std::string value;  // the value read, as text; "untouched" when the output kept its old value
};

// Each getter lambda seeds its output with a sentinel (-12345, 7, "untouched", 99) and reports
// "untouched" when the sentinel survives. This is how the test shows that failing calls leave
// outputs alone. A real value equal to the sentinel would also read as "untouched".
TEST_F(WrapperTest, AttributeDispatch) {
  const ViSession vi = Open();
  auto getInt = [&](const char* ch, ViAttr id) {
    ViInt32 v = -12345;
    const ViStatus s = vd7300_GetAttributeViInt32(vi, ch, id, &v);
    // The Int32 value is compared as text, so 144 becomes "144".
    return Outcome{s, v == -12345 ? "untouched" : std::to_string(v)};
  };
  auto getReal = [&](const char* ch, ViAttr id) {
    ViReal64 v = -12345;
    const ViStatus s = vd7300_GetAttributeViReal64(vi, ch, id, &v);
    // std::to_string prints a double with six decimals, so a cached 5.0 compares as "5.000000".
    return Outcome{s, v == -12345 ? "untouched" : std::to_string(v)};
  };
  auto getBool = [&](const char* ch, ViAttr id) {
    ViBoolean v = 7;
    const ViStatus s = vd7300_GetAttributeViBoolean(vi, ch, id, &v);
    return Outcome{s, v == 7 ? "untouched" : std::to_string(v)};
  };
  // Always the session channel "" and, by default, a 256-byte size. With size 4, CopyToBuffer
  // keeps size - 1 = 3 bytes, so "vd7300" arrives as "vd7" plus NUL.
  auto getString = [&](ViAttr id, ViInt32 size = 256) {
    char v[256];
    std::strcpy(v, "untouched");
    const ViStatus s = vd7300_GetAttributeViString(vi, "", id, size, v);
    return Outcome{s, v};
  };
  // Setters have no output, so their expected value is the empty text.
  auto set = [](ViStatus s) { return Outcome{s, ""}; };
  // Rows run in order and share one session, so some depend on earlier ones. "voltage level get
  // (cached)" reads the 5.0 that "voltage level set" stored, and moving either row breaks it.
  const struct {
    const char* name;
    std::function<Outcome()> call;
    ViStatus status;
    std::string value;
    std::string sent;  // a message the call must have sent; empty: none checked
  } rows[] = {
      // Int32
      {"channel count", [&] { return getInt("", 1050203); }, VI_SUCCESS, "144", ""},
      {"class spec major", [&] { return getInt("", 1050515); }, VI_SUCCESS, "2", ""},
      {"class spec minor", [&] { return getInt("", 1050516); }, VI_SUCCESS, "0", ""},
      {"current limit behavior", [&] { return getInt("N1!C1", 1250004); }, VI_SUCCESS, "0", ""},
      {"trigger source get", [&] { return getInt("N1!C1", 1250101); }, IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED, "untouched",
       ""},
      {"digital port get", [&] { return getInt("N1!C1", 1150102); }, VI_SUCCESS, "0", "DIN?"},
      {"Int32 get of a Real64 id", [&] { return getInt("N1!C1", 1250001); }, IVI_ERROR_INVALID_ATTRIBUTE, "untouched",
       ""},
      {"Int32 get of an unknown id", [&] { return getInt("", 42); }, IVI_ERROR_INVALID_ATTRIBUTE, "untouched", ""},
      {"digital port set, low 8 bits", [&] { return set(vd7300_SetAttributeViInt32(vi, "N1!C1", 1150102, 0x1FF)); },
       VI_SUCCESS, "", "DSET 255"},
      {"behavior set regulate", [&] { return set(vd7300_SetAttributeViInt32(vi, "N1!C1", 1250004, 0)); }, VI_SUCCESS,
       "", ""},
      {"behavior set trip", [&] { return set(vd7300_SetAttributeViInt32(vi, "N1!C1", 1250004, 1)); },
       IVI_ERROR_VALUE_NOT_SUPPORTED, "", ""},
      {"channel count is not settable", [&] { return set(vd7300_SetAttributeViInt32(vi, "", 1050203, 3)); },
       IVI_ERROR_INVALID_ATTRIBUTE, "", ""},
      // Real64
      {"voltage level set", [&] { return set(vd7300_SetAttributeViReal64(vi, "N1!C1", 1250001, 5.0)); }, VI_SUCCESS,
       "", "VSET 5.00000"},
      {"voltage level get (cached)", [&] { return getReal("N1!C1", 1250001); }, VI_SUCCESS, "5.000000", ""},
      {"current limit set", [&] { return set(vd7300_SetAttributeViReal64(vi, "N1!C1", 1250005, 1.5)); }, VI_SUCCESS,
       "", "ISET 1.50000"},
      {"OVP limit set", [&] { return set(vd7300_SetAttributeViReal64(vi, "N1!C1", 1250003, 10.0)); }, VI_SUCCESS, "",
       "OVSET 10.00000"},
      {"power limit on an analogue board", [&] { return getReal("N1!C1", 1150001); },
       IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED, "untouched", ""},
      {"triggered voltage level", [&] { return getReal("N1!C1", 1250103); }, IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED,
       "untouched", ""},
      {"Real64 set of a Boolean id", [&] { return set(vd7300_SetAttributeViReal64(vi, "N1!C1", 1250002, 1.0)); },
       IVI_ERROR_INVALID_ATTRIBUTE, "", ""},
      // Boolean
      {"Boolean get of -1", [&] { return getBool("N1!C1", static_cast<ViAttr>(-1)); }, VI_SUCCESS, "untouched", ""},
      {"Boolean set of -1", [&] { return set(vd7300_SetAttributeViBoolean(vi, "N1!C1", static_cast<ViAttr>(-1), 1)); },
       VI_SUCCESS, "", ""},
      {"output enabled set", [&] { return set(vd7300_SetAttributeViBoolean(vi, "N1!C1", 1250006, VI_TRUE)); },
       VI_SUCCESS, "", "REM 1;OUT 1"},
      {"OVP enabled get", [&] { return getBool("N1!C1", 1250002); }, VI_SUCCESS, "1", ""},
      {"cache get", [&] { return getBool("", 1050004); }, VI_SUCCESS, "1", ""},
      {"simulate get", [&] { return getBool("", 1050005); }, VI_SUCCESS, "0", ""},
      {"range check set", [&] { return set(vd7300_SetAttributeViBoolean(vi, "", 1050002, VI_TRUE)); }, VI_SUCCESS, "",
       ""},
      {"interchange check set", [&] { return set(vd7300_SetAttributeViBoolean(vi, "", 1050021, VI_TRUE)); },
       IVI_ERROR_VALUE_NOT_SUPPORTED, "", ""},
      {"Boolean get of a Real64 id", [&] { return getBool("N1!C1", 1250001); }, IVI_ERROR_INVALID_ATTRIBUTE,
       "untouched", ""},
      // String
      {"prefix into 4 bytes", [&] { return getString(1050302, 4); }, VI_SUCCESS, "vd7", ""},
      {"prefix", [&] { return getString(1050302); }, VI_SUCCESS, "vd7300", ""},
      {"supported models", [&] { return getString(1050327); }, VI_SUCCESS, "RMC7310,RMC7330,RMC7350", ""},
      {"group capabilities", [&] { return getString(1050401); }, VI_SUCCESS, "IviDCPwrBase,IviDCPwrMeasurement", ""},
      {"model", [&] { return getString(1050512); }, VI_SUCCESS, "RMC7330", ""},
      {"manufacturer", [&] { return getString(1050511); }, VI_SUCCESS, "VANDREL", ""},
      {"firmware", [&] { return getString(1050510); }, VI_SUCCESS, "1.05", ""},
      {"vendor", [&] { return getString(1050513); }, VI_SUCCESS, "VANDREL", ""},
      {"revision", [&] { return getString(1050551); }, VI_SUCCESS, "3.0.0", ""},
      {"resource", [&] { return getString(1050304); }, VI_SUCCESS, kGpib, ""},
      {"String get of an Int32 id", [&] { return getString(1050203); }, IVI_ERROR_INVALID_ATTRIBUTE, "untouched", ""},
      {"String set", [&] { return set(vd7300_SetAttributeViString(vi, "", 1050007, "x")); },
       IVI_ERROR_INVALID_ATTRIBUTE, "", ""},
      {"ViSession get", [&] {
         // Sentinel. The session value itself is never compared, only whether it changed.
         ViSession v = 99;
         const ViStatus s = vd7300_GetAttributeViSession(vi, "", 1050304, &v);
         // Written or not is all that matters here: the row expects IVI_ERROR_INVALID_ATTRIBUTE
         // with the output untouched.
         return Outcome{s, v == 99 ? "untouched" : "written"};
       },
       IVI_ERROR_INVALID_ATTRIBUTE, "untouched", ""},
      {"ViSession set", [&] { return set(vd7300_SetAttributeViSession(vi, "", 1050304, 1)); },
       IVI_ERROR_INVALID_ATTRIBUTE, "", ""},
  };
  for (const auto& row : rows) {
    // Clearing the simulator's log first makes Sent see only the messages of this row's call.
    Sim().ClearLog();
    const Outcome outcome = row.call();
    // On mismatch, prints the status in hex together with the description of the error it stored,
    // which is usually enough to tell which check rejected the call.
    EXPECT_EQ(outcome.status, row.status) << row.name << ": " << std::hex << outcome.status << " "
                                          << TakeError(vi).description;
    EXPECT_EQ(outcome.value, row.value) << row.name;
    if (!row.sent.empty()) {
      EXPECT_TRUE(Sent(Messages(), row.sent)) << row.name << ": " << ::testing::PrintToString(Messages());
    }
    // Clearing the stored error stops a failing row's description from appearing in the next row's
    // message.
    vd7300_ClearError(vi);
  }
}

// Unknown names come in four forms: a well-formed name on an empty node, text that is no name, a
// null name, and the empty (session) name for a per-channel attribute. All four give
// IVI_ERROR_UNKNOWN_CHANNEL_NAME.
TEST_F(WrapperTest, UnknownChannel) {
  const ViSession vi = Open();
  ViReal64 value = 0;
  EXPECT_EQ(vd7300_ConfigureVoltageLevel(vi, "N4!C1", 1.0), IVI_ERROR_UNKNOWN_CHANNEL_NAME);  // node 4 is empty
  StoredError error = TakeError(vi);
  EXPECT_EQ(error.code, IVI_ERROR_UNKNOWN_CHANNEL_NAME);
  // The stored description must quote the name the caller passed, so the user can see which name
  // was refused.
  EXPECT_NE(error.description.find("N4!C1"), std::string::npos) << error.description;
  EXPECT_EQ(vd7300_Measure(vi, "nonsense", 1, &value), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
  // A null channel name is not taken as the empty name; it is an unknown channel.
  EXPECT_EQ(vd7300_ConfigurePowerLimit(vi, nullptr, 1.0), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
  // "" is accepted for session attributes, but the voltage level is per channel, so here the empty
  // name is refused.
  EXPECT_EQ(vd7300_GetAttributeViReal64(vi, "", VD7300_ATTR_VOLTAGE_LEVEL, &value), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
}

// With this driver setup the session has seven channels (the count read at the end). Index 3 names
// N2!C2 and index 7 names a channel of node 4.
TEST_F(WrapperTest, ChannelNames) {
  const ViSession vi = Open("DriverSetup=HashCode:8C0F");
  // Size 0 with a null buffer is a size query: the return value is the name's length, 5 for
  // "N1!C1", instead of a status.
  EXPECT_EQ(vd7300_GetChannelName(vi, 1, 0, nullptr), 5) << "size query: the length of N1!C1";
  char name[16];
  // Filling with '#' makes it visible which bytes were written and where the NUL landed.
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(vd7300_GetChannelName(vi, 3, sizeof name, name), VI_SUCCESS);
  EXPECT_STREQ(name, "N2!C2");
  // Size 4 keeps the first 3 bytes and a NUL, following CopyToBuffer's size - 1 rule.
  EXPECT_EQ(vd7300_GetChannelName(vi, 7, 4, name), VI_SUCCESS);
  EXPECT_STREQ(name, "N4!") << "cut to the buffer";
  std::memset(name, '#', sizeof name);
  // Size 0 with a real buffer succeeds and writes nothing, not even a NUL, because CopyToBuffer
  // writes nothing below size 1.
  EXPECT_EQ(vd7300_GetChannelName(vi, 7, 0, name), VI_SUCCESS);
  EXPECT_EQ(name[0], '#') << "size 0 with a buffer writes nothing";
  // Indices run from 1 to the channel count, so 8 (one past 7) and 0 are both invalid values.
  EXPECT_EQ(vd7300_GetChannelName(vi, 8, sizeof name, name), IVI_ERROR_INVALID_VALUE);
  EXPECT_EQ(vd7300_GetChannelName(vi, 0, 0, nullptr), IVI_ERROR_INVALID_VALUE);
  ViInt32 count = 0;
  EXPECT_EQ(vd7300_GetAttributeViInt32(vi, "", VD7300_ATTR_CHANNEL_COUNT, &count), VI_SUCCESS);
  EXPECT_EQ(count, 7);
}

// ---------------------------------------------------------------- channel functions

TEST_F(WrapperTest, ChannelFunctionsReachTheirMembers) {
  // The lower-case "n1!c1" is accepted, so channel names match regardless of case. Set-points go
  // out with five decimals: 12.5 becomes "VSET 12.50000".
  const ViSession vi = Open();
  EXPECT_EQ(vd7300_ConfigureVoltageLevel(vi, "n1!c1", 12.5), VI_SUCCESS);
  EXPECT_TRUE(Sent(Messages(), "VSET 12.50000")) << ::testing::PrintToString(Messages());
  EXPECT_EQ(vd7300_ConfigureCurrentLimit(vi, "N1!C1", 0, 2.0), VI_SUCCESS);
  EXPECT_TRUE(Sent(Messages(), "ISET 2.00000"));
  EXPECT_EQ(vd7300_ConfigureOutputEnabled(vi, "N1!C1", VI_TRUE), VI_SUCCESS);
  EXPECT_TRUE(Sent(Messages(), "REM 1;OUT 1"));
  // Only the low 8 bits of the port value are sent: 0x1FF & 0xFF = 255. The attribute dispatch
  // table checks the same rule.
  EXPECT_EQ(vd7300_OutputDigitalPort(vi, "N1!C1", 0x1FF), VI_SUCCESS);
  EXPECT_TRUE(Sent(Messages(), "DSET 255"));
  ViInt32 opType = 0;
  EXPECT_EQ(vd7300_QueryOPType(vi, "N1!C1", &opType), VI_SUCCESS);
  EXPECT_EQ(opType, 1);
  char track[8];
  // "JOX18-3" is 7 characters, so with its NUL it exactly fills the 8-byte buffer.
  EXPECT_EQ(vd7300_QueryTrackName(vi, "N1!C1", sizeof track, track), VI_SUCCESS);
  EXPECT_STREQ(track, "JOX18-3");
  ViReal64 lo = -1, hi = -1;
  EXPECT_EQ(vd7300_QueryVoltageLevelMinMax(vi, "N1!C1", &lo, &hi), VI_SUCCESS);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 18.0);
  ViBoolean inState = 7;
  // 99 is no valid state selector. The call fails and inState keeps its 7.
  EXPECT_EQ(vd7300_QueryOutputState(vi, "N1!C1", 99, &inState), IVI_ERROR_INVALID_VALUE);
  EXPECT_EQ(inState, 7) << "outputs are written only on success";
  EXPECT_EQ(vd7300_QueryOutputState(vi, "N1!C1", 0, &inState), VI_SUCCESS);
  EXPECT_TRUE(inState == VI_TRUE || inState == VI_FALSE);
  // Three refusals in a row: a function the driver does not support, an attribute this board lacks
  // (the 1150001 row of the dispatch table), and a measurement type 7 that is not a supported
  // value. Measure's output stays -1.
  EXPECT_EQ(vd7300_ResetOutputProtection(vi, "N1!C1"), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(vd7300_ConfigurePowerLimit(vi, "N1!C1", 1.0), IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED);
  ViReal64 measured = -1;
  EXPECT_EQ(vd7300_Measure(vi, "N1!C1", 7, &measured), IVI_ERROR_VALUE_NOT_SUPPORTED);
  EXPECT_EQ(measured, -1);
}

// The self-test status is a positive warning, not an error. It is passed to the caller as is,
// while result and message are still written (0 and the empty text).
TEST_F(WrapperTest, UtilityFunctions) {
  const ViSession vi = Open();
  ViInt16 result = -1;
  char message[256] = "untouched";
  // The instrument has no self test: the warning reaches the caller.
  EXPECT_EQ(vd7300_self_test(vi, &result, message), IVI_WARN_NSUP_SELF_TEST);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(message, "");
  ViInt32 code = -1;
  // error_query asks the instrument with "ERR?", and code 0 means the instrument reported no
  // error.
  EXPECT_EQ(vd7300_error_query(vi, &code, message), VI_SUCCESS);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Sent(Messages(), "ERR?"));
  char driverRevision[256], firmware[256];
  // The same texts as the revision and firmware attribute rows, reached through the functions.
  EXPECT_EQ(vd7300_revision_query(vi, driverRevision, firmware), VI_SUCCESS);
  EXPECT_STREQ(driverRevision, "3.0.0");
  EXPECT_STREQ(firmware, "1.05");
  // The log is cleared so that Sent sees only what reset sends.
  Sim().ClearLog();
  EXPECT_EQ(vd7300_reset(vi), VI_SUCCESS);
  EXPECT_TRUE(Sent(Messages(), "*RST@@"));
  EXPECT_EQ(vd7300_ResetWithDefaults(vi), VI_SUCCESS);
  EXPECT_EQ(vd7300_Disable(vi), VI_SUCCESS);
  EXPECT_EQ(vd7300_InvalidateAllAttributes(vi), VI_SUCCESS);
}

// ---------------------------------------------------------------- raw read and write

TEST_F(WrapperTest, WriteAndReadInstrData) {
  const ViSession vi = Open();
  // The line feed in the raw text does not appear in the logged message "IDN?".
  EXPECT_EQ(vd7300_WriteInstrData(vi, "IDN?\n"), VI_SUCCESS);
  EXPECT_TRUE(Sent(Messages(), "IDN?"));
  char buffer[128];
  ViInt32 n = -1;
  // Count 100 into a 128-byte buffer leaves room for the NUL after the bytes read. n equals
  // strlen, so the bytes are NUL-terminated, and the reply keeps its trailing line feed.
  EXPECT_EQ(vd7300_ReadInstrData(vi, 100, buffer, &n), VI_SUCCESS);
  EXPECT_EQ(std::string(buffer).rfind("VANDREL", 0), 0u) << buffer;
  EXPECT_EQ(n, static_cast<ViInt32>(std::strlen(buffer)));
  EXPECT_EQ(buffer[n - 1], '\n');

  // Nothing to read: nothing read, the buffer untouched.
  std::memset(buffer, '#', sizeof buffer);
  // Count 0 reads nothing, sets n to 0, and writes no byte, not even a NUL.
  EXPECT_EQ(vd7300_ReadInstrData(vi, 0, buffer, &n), VI_SUCCESS);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(buffer[0], '#');
  // A null text is sent as the empty text rather than refused.
  EXPECT_EQ(vd7300_WriteInstrData(vi, nullptr), VI_SUCCESS);  // the empty text
}

// A reply longer than the count: the read gives its first `count` bytes with
// status 0 (the buffer written up to its NUL at `count`), and the next read
// the rest; a member in between gets its own answer and leaves the rest where
// it was.
TEST_F(WrapperTest, ReadInstrDataEndsAtItsCountAndTheNextReadTakesTheRest) {
  const ViSession vi = Open("DriverSetup=HashCode:8");
  // A known measured voltage gives the Measure between the two raw reads an answer that can be
  // checked.
  Sim().ModifyChannel(1, 1, [](sim::ChannelState& ch) { ch.measuredVoltage = 5.0; });
  // 60 bytes fits easily in one exchange, while 70000 is far longer than any buffer used here.
  // Both must split the same way.
  for (size_t replySize : {60u, 70000u}) {  // the identity, run on to that length
    SCOPED_TRACE(replySize);
    Sim().InjectFault(sim::Fault::Oversized(replySize, "IDN?"));
    ASSERT_EQ(vd7300_WriteInstrData(vi, "IDN?\n"), VI_SUCCESS);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    ViInt32 n = -1;
    // Count 10 yields exactly "VANDREL EL", a NUL at index 10, and byte 11 still '#'. At most
    // count + 1 bytes are written.
    EXPECT_EQ(vd7300_ReadInstrData(vi, 10, buffer, &n), VI_SUCCESS);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(std::string(buffer, 10), "VANDREL EL");
    EXPECT_EQ(buffer[10], '\0');
    EXPECT_EQ(buffer[11], '#');
    ViReal64 volts = -1;
    // A member in the middle must get its own 5.0 and not the rest of the identity.
    EXPECT_EQ(vd7300_Measure(vi, "N1!C1", VD7300_VAL_MEASURE_VOLTAGE, &volts), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(volts, 5.0);
    // The buffer is replySize + 8 bytes so that the remaining bytes and their NUL fit with room to
    // spare, whatever the read returns up to its count.
    std::vector<char> rest(replySize + 8);
    ASSERT_EQ(vd7300_ReadInstrData(vi, static_cast<ViInt32>(replySize), rest.data(), &n), VI_SUCCESS);
    // Example: for a 60-byte reply, 60 + 1 line feed - 10 already read = 51 bytes.
    EXPECT_EQ(n, static_cast<ViInt32>(replySize + 1 - 10)) << "the rest of the reply and its line feed";
    EXPECT_EQ(rest[static_cast<size_t>(n) - 1], '\n');
  }
}

// A short time-out on the driver's own VISA session, reached as the wrapper
// reaches it.
void ShortenTimeout(ViSession vi, int32_t milliseconds) {
  // The wrapper's session is followed down to the driver's root interface, then to its VISA
  // session, which is queried for IMessage to set the time-out in milliseconds. An ASSERT failing
  // in this void helper returns only from the helper, so the calling test goes on.
  com::ComPtr<vandrel7300::IVandrel7300> root;
  ASSERT_EQ(GetDriverInterface(vi, root), S_OK);
  com::ComPtr<IUnknown> session;
  ASSERT_EQ(root->get_VisaSession(session.Put()), S_OK);
  com::ComPtr<visacom::IMessage> message;
  ASSERT_EQ(session.As(message), S_OK);
  ASSERT_EQ(message->put_Timeout(milliseconds), S_OK);
}

TEST_F(WrapperTest, ReadInstrDataTimeOutIsNoSuccessAndTheLateReplyIsDropped) {
  // Run over both the GPIB and serial resources. Open is given empty options.
  for (const char* resource : {kGpib, kSerial}) {
    const ViSession vi = Open({}, resource);
    ShortenTimeout(vi, 200);
    // The reply to VSET? comes 400 ms late, twice the 200 ms time-out just set.
    Sim().InjectFault(sim::Fault::StaleReply(400ms, "VSET?"));
    ASSERT_EQ(vd7300_WriteInstrData(vi, "VSET?\n"), VI_SUCCESS);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    ViInt32 n = -1;
    // The timed-out read returns VI_ERROR_TMO and writes neither n nor the buffer.
    EXPECT_EQ(vd7300_ReadInstrData(vi, 60, buffer, &n), VI_ERROR_TMO) << resource;
    EXPECT_EQ(n, -1);
    EXPECT_EQ(buffer[0], '#');
    // 500 ms is more than the 400 ms delay, so the late reply has certainly arrived before the
    // next query.
    std::this_thread::sleep_for(500ms);
    // The late reply does not answer the next query.
    ASSERT_EQ(vd7300_WriteInstrData(vi, "IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(vd7300_ReadInstrData(vi, 60, buffer, &n), VI_SUCCESS) << resource;
    EXPECT_EQ(std::string(buffer).rfind("VANDREL", 0), 0u) << resource << ": " << buffer;
    // Faults are cleared so the next resource starts without a stale reply pending.
    Sim().ClearFaults();
  }
}

// The lines that catch up with an identity exchange: the in-process serial
// resource, and a served controller's pseudo-terminal and TCP port.
class SerialLines {
 public:
  // `model` is the controller that answers on this line. The test changes channel state and
  // injects faults on it, so they reach the instrument the session talks to.
  struct Line {
    const char* name;
    std::string resource;
    sim::Controller* model;
  };
  // The server is built over served_, which is declared before server_ and so already exists when
  // server_ is constructed. lines_ is filled in the body, after the server can report its
  // resources.
  explicit SerialLines(sim::Controller& inProcess) : server_(served_, Tcp()) {
    lines_ = {{"in process", kSerial, &inProcess},
              {"pty", server_.SerialResource(), served_.get()},
              {"tcp", server_.TcpResource(), served_.get()}};
  }
  const std::vector<Line>& All() const { return lines_; }

 private:
  // Turns TCP on and leaves the other options at their defaults. The pseudo-terminal line is used
  // too, so it must stay on.
  static sim::ServerOptions Tcp() {
    sim::ServerOptions options;
    options.tcp = true;
    return options;
  }
  // Shared with the server, which keeps using it for as long as it serves.
  std::shared_ptr<sim::Controller> served_ = std::make_shared<sim::Controller>();
  sim::Server server_;
  std::vector<Line> lines_;
};

// A raw read that fails leaves the driver's own session out of step: the
// reply that comes late never answers a member's query, whichever line
// carries it (the in-process serial resource, rmc7300-sim's pseudo-terminal
// and its TCP port, each catching up with an identity exchange), and the raw
// read itself takes one time-out.
TEST_F(WrapperTest, AFailedRawReadMakesTheNextMemberCatchUp) {
  constexpr auto kTimeout = 300ms;
  // 700 ms is more than 2 × 300 ms.
  constexpr auto kLate = 700ms;  // beyond two time-outs: a catch-up of the read's own would be lost too
  SerialLines lines(Sim());
  for (const SerialLines::Line& line : lines.All()) {
    SCOPED_TRACE(line.name);
    sim::Controller& model = *line.model;
    model.ModifyChannel(1, 1, [](sim::ChannelState& ch) { ch.measuredVoltage = 5.0; });
    model.ModifyChannel(1, 2, [](sim::ChannelState& ch) { ch.measuredVoltage = 3.0; });
    const ViSession vi = Open("DriverSetup=HashCode:C", line.resource);
    ASSERT_EQ(vd7300_ConfigureVoltageLevel(vi, "N1!C2", 3.0), VI_SUCCESS);  // both channels discovered,
    ASSERT_EQ(vd7300_ConfigureVoltageLevel(vi, "N1!C1", 5.0), VI_SUCCESS);  // N1!C1 selected
    // The time-out is shortened only after the two configures, so discovery and selection run with
    // the normal time-out.
    ShortenTimeout(vi, static_cast<int32_t>(kTimeout.count()));
    model.InjectFault(sim::Fault::StaleReply(kLate, "VOUT?"));
    ASSERT_EQ(vd7300_WriteInstrData(vi, "VOUT?\n"), VI_SUCCESS);
    char buffer[64] = {};
    ViInt32 n = -1;
    // The read is timed to show that it waited one time-out and then gave up.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vd7300_ReadInstrData(vi, 60, buffer, &n), VI_ERROR_TMO);
    const auto took = std::chrono::steady_clock::now() - start;
    // 2 × 300 - 50 = 550 ms. A read that also waited through a second time-out (600 ms or more)
    // fails this check.
    EXPECT_LT(took, 2 * kTimeout - 50ms) << "one time-out, not two";
    // The next member catches up first: it fails while the reply is still
    // on its way, and never takes N1!C1's 5.0 for N1!C2's voltage.
    double volts = -1;
    // While the late reply is still on its way, the Measure may either succeed with N1!C2's 3.0 or
    // time out. Both are accepted; 5.0 never is.
    const ViStatus first = vd7300_Measure(vi, "N1!C2", VD7300_VAL_MEASURE_VOLTAGE, &volts);
    if (first == VI_SUCCESS) {
      EXPECT_DOUBLE_EQ(volts, 3.0);
    } else {
      EXPECT_EQ(first, VI_ERROR_TMO);
    }
    // After a further 700 ms, the late VOUT? reply has surely arrived, so this Measure runs with
    // it out of the way.
    std::this_thread::sleep_for(kLate);
    volts = -1;
    ASSERT_EQ(vd7300_Measure(vi, "N1!C2", VD7300_VAL_MEASURE_VOLTAGE, &volts), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(volts, 3.0);
    // And a raw exchange gets its own answer again.
    ASSERT_EQ(vd7300_WriteInstrData(vi, "VOUT?\n"), VI_SUCCESS);
    ASSERT_EQ(vd7300_ReadInstrData(vi, 60, buffer, &n), VI_SUCCESS);
    // The raw VOUT? answers with N1!C2's 3.00000, the channel the last Measure addressed.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "3.00000\n");
    model.ClearFaults();
    ASSERT_EQ(vd7300_close(vi), VI_SUCCESS);
    Forget(vi);
  }
}

// Raw queries a client writes and does not read (yet) never answer a member,
// on the in-process serial resource, rmc7300-sim's pseudo-terminal and its TCP
// port: the member reads their replies first and keeps them, and the raw
// reads that follow take them, one each, in order. A raw text that may move
// the controller's selection leaves the shared selection unknown.
TEST_F(WrapperTest, RawRepliesLeftUnreadNeverAnswerAMember) {
  SerialLines lines(Sim());
  auto voltageLevel = [](ViSession vi, const char* channel) {
    ViReal64 value = -1;
    EXPECT_EQ(vd7300_GetAttributeViReal64(vi, channel, VD7300_ATTR_VOLTAGE_LEVEL, &value), VI_SUCCESS);
    return value;
  };
  auto rawRead = [](ViSession vi) {
    char buffer[64] = {};
    ViInt32 n = 0;
    EXPECT_EQ(vd7300_ReadInstrData(vi, 60, buffer, &n), VI_SUCCESS);
    return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
  };
  for (const SerialLines::Line& line : lines.All()) {
    SCOPED_TRACE(line.name);
    sim::Controller& model = *line.model;
    // The set-points are set straight on the model: 3.0 on channel 1 and 7.0 on channel 2.
    model.Execute("NODE 1;CH 1;VSET 3.0;NODE 1;CH 2;VSET 7.0");

    // Without the cache, every voltage-level get is a query to the controller, so a stray reply
    // would show up as a wrong value.
    const ViSession uncached = Open("Cache=false,DriverSetup=HashCode:C", line.resource);
    EXPECT_DOUBLE_EQ(voltageLevel(uncached, "N1!C1"), 3.0);
    // The first raw text selects channel 2 and asks for its set-point, the second asks for the
    // identity. Both are left unread, and the N1!C1 get that follows each must still read 3.0.
    for (const char* raw : {"NODE 1;CH 2;VSET?\n", "*IDN?\n"}) {
      ASSERT_EQ(vd7300_WriteInstrData(uncached, raw), VI_SUCCESS);
      EXPECT_DOUBLE_EQ(voltageLevel(uncached, "N1!C1"), 3.0) << raw;
    }
    // The kept replies go to the raw reads in the order they were asked: 7.00000 first, then the
    // identity.
    EXPECT_EQ(rawRead(uncached), "7.00000\n");
    EXPECT_EQ(rawRead(uncached), "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
    // Two raw queries, then two raw reads: each gets its own reply (the
    // in-process controller drops a reply not yet read at the next command).
    if (line.model != &Sim()) {
      ASSERT_EQ(vd7300_WriteInstrData(uncached, "NODE 1;CH 1;VSET?\n"), VI_SUCCESS);
      ASSERT_EQ(vd7300_WriteInstrData(uncached, "NODE 1;CH 2;VSET?\n"), VI_SUCCESS);
      EXPECT_EQ(rawRead(uncached), "3.00000\n");
      EXPECT_EQ(rawRead(uncached), "7.00000\n");
    }
    // After the raw traffic, the member reselects and reads channel 2's own 7.0.
    EXPECT_DOUBLE_EQ(voltageLevel(uncached, "N1!C2"), 7.0);
    ASSERT_EQ(vd7300_close(uncached), VI_SUCCESS);
    Forget(uncached);

    // With the cache on, the raw "NODE 1;CH 2" moves the controller's selection behind the
    // driver's back. The second N1!C1 set-point must select the channel again rather than trust
    // the cached selection, or 5.0 would land on channel 2.
    const ViSession cached = Open("Cache=true,DriverSetup=HashCode:C", line.resource);
    ASSERT_EQ(vd7300_ConfigureVoltageLevel(cached, "N1!C1", 3.0), VI_SUCCESS);
    ASSERT_EQ(vd7300_WriteInstrData(cached, "NODE 1;CH 2\n"), VI_SUCCESS);
    ASSERT_EQ(vd7300_ConfigureVoltageLevel(cached, "N1!C1", 5.0), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(voltageLevel(cached, "N1!C2"), 7.0);  // a query: the controller has taken the set-point
    // The model itself must show 5.0 on channel 1 and channel 2 still at 7.0.
    EXPECT_DOUBLE_EQ(model.Channel(1, 1).voltage, 5.0);
    EXPECT_DOUBLE_EQ(model.Channel(1, 2).voltage, 7.0);
    ASSERT_EQ(vd7300_close(cached), VI_SUCCESS);
    Forget(cached);
  }
}

// Process A is killed while it waits for a member's reply (holding the
// instrument mutex); the reply comes after A has gone. B, whose session was
// open all the while, then reads another channel's set-point: its own.
TEST(TwoProcesses, AReplyAKilledClientWaitedForNeverAnswersAnother) {
  constexpr auto kLate = 600ms;
  auto model = std::make_shared<sim::Controller>();
  sim::ServerOptions options;
  sim::Server server(model, options);
  // Two different set-points, so a reply meant for N1!C1 (3.0) can be told apart from N1!C2's
  // (1.0).
  model->Execute("NODE 1;CH 1;VSET 3.0;NODE 1;CH 2;VSET 1.0");
  std::string resource = server.SerialResource();
  std::string opts = "Cache=false,DriverSetup=HashCode:C";
  ViSession b = VI_NULL;
  // B is opened in this process before A exists and stays open throughout.
  ASSERT_EQ(vd7300_InitWithOptions(resource.data(), VI_TRUE, VI_FALSE, opts.data(), &b), VI_SUCCESS);
  ViReal64 value = -1;
  // A first read of N1!C2, taken before any fault is set.
  ASSERT_EQ(vd7300_GetAttributeViReal64(b, "N1!C2", VD7300_ATTR_VOLTAGE_LEVEL, &value), VI_SUCCESS);
  os::testing::Signal ready, go, asking;
  // A opens its own session, signals `ready`, waits for `go`, then signals `asking` and queries
  // N1!C1. That query's reply is delayed by the fault.
  os::testing::ChildProcess a([&] {
    ViSession vi = VI_NULL;
    if (vd7300_InitWithOptions(resource.data(), VI_TRUE, VI_FALSE, opts.data(), &vi) != VI_SUCCESS) return false;
    ready.Notify();
    if (!go.WaitFor(os::testing::kLongWait)) return false;
    asking.Notify();
    ViReal64 theirs = -1;
    // The result is never looked at: A is killed while this call waits.
    vd7300_GetAttributeViReal64(vi, "N1!C1", VD7300_ATTR_VOLTAGE_LEVEL, &theirs);
    return true;
  });
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  // The fault is injected only after A's open has finished, so it hits A's VSET? query and not its
  // initialisation.
  model->InjectFault(sim::Fault::StaleReply(kLate, "VSET?"));
  go.Notify();
  ASSERT_TRUE(asking.WaitFor(os::testing::kLongWait));
  // kLate / 3 = 200 ms: A is killed well before the 600 ms reply arrives.
  std::this_thread::sleep_for(kLate / 3);
  a.Kill();
  // A full further delay, so the late 3.0 has gone out before B asks.
  std::this_thread::sleep_for(kLate);
  value = -1;
  EXPECT_EQ(vd7300_GetAttributeViReal64(b, "N1!C2", VD7300_ATTR_VOLTAGE_LEVEL, &value), VI_SUCCESS);
  EXPECT_DOUBLE_EQ(value, 1.0) << "3.0 is N1!C1's, the reply the killed client waited for";
  EXPECT_EQ(vd7300_close(b), VI_SUCCESS);
  server.Stop();
}

// The simulator served on a TCP port alone.
sim::ServerOptions TcpOnly() {
  sim::ServerOptions options;
  options.tcp = true;
  options.pty = false;
  return options;
}

// Two processes, each with its own connection to one controller (one naming
// it 127.0.0.1, the other localhost), set their own channels as fast as they
// can: every set-point lands on the channel its caller addressed, judged by
// replaying what the controller took, in its order.
TEST(TwoProcesses, SetPointsOverTwoConnectionsLandWhereTheyWereAddressed) {
  constexpr int kSetPoints = 500;
  auto model = std::make_shared<sim::Controller>();
  sim::Server server(model, TcpOnly());
  // Both spellings name the same port of the same controller, so each child has its own connection
  // to one instrument.
  const std::string spellings[] = {server.TcpResource(),
                                   "TCPIP0::localhost::" + std::to_string(server.Port()) + "::SOCKET"};
  os::testing::Signal ready, go;
  auto setter = [&](const std::string& resource, const char* channel, double base) {
    // resource, channel and base are copied because the outer lambda's parameters end when
    // `setter` returns. The Signals are taken by reference.
    return [&, resource, channel, base] {
      // Copies into non-const strings because InitWithOptions takes ViChar*, which data() gives
      // only for a non-const string.
      std::string rsrc = resource, opts = "DriverSetup=HashCode:C";
      ViSession vi = VI_NULL;
      if (vd7300_InitWithOptions(rsrc.data(), VI_TRUE, VI_FALSE, opts.data(), &vi) != VI_SUCCESS) return false;
      ready.Notify();
      if (!go.WaitFor(os::testing::kLongWait)) return false;
      for (int i = 0; i < kSetPoints; ++i)
        if (vd7300_ConfigureVoltageLevel(vi, channel, base + i / 10000.0) != VI_SUCCESS) return false;
      ViReal64 back = 0;  // its reply: the controller has taken every set-point
      return vd7300_Measure(vi, channel, VD7300_VAL_MEASURE_VOLTAGE, &back) == VI_SUCCESS && vd7300_close(vi) == VI_SUCCESS;
    };
  };
  os::testing::ChildProcess a(setter(spellings[0], "N1!C1", 1.0));
  os::testing::ChildProcess b(setter(spellings[1], "N1!C2", 2.0));
  // Waited twice because each child signals `ready` once. `go` is signalled twice to match.
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  // The log is cleared after both opens, so the replay sees only the set-point traffic.
  model->ClearLog();
  go.Notify();
  go.Notify();
  EXPECT_TRUE(a.Succeeded());
  EXPECT_TRUE(b.Succeeded());

  int landed = 0, misdirected = 0;
  // Replays the messages in the order the controller took them, giving node, channel and volts for
  // each voltage set-point.
  for (const sim::SetPointTaken& taken : sim::VoltageSetPointsTaken(model->Messages())) {
    ++landed;  // channel 1 gets 1.xxxx V, channel 2 gets 2.xxxx V
    // static_cast truncates, so 1.0499 gives 1 and 2.0000 gives 2. Any set-point on a channel
    // other than its integer part was misdirected.
    if (taken.node != 1 || taken.channel != static_cast<int>(taken.volts)) ++misdirected;
  }
  // 2 × 500 = 1000 set-points: none lost and none extra.
  EXPECT_EQ(landed, 2 * kSetPoints);
  EXPECT_EQ(misdirected, 0) << "of " << landed;
  // The last set-point, i = 499, leaves 1.0499 and 2.0499.
  EXPECT_DOUBLE_EQ(model->Channel(1, 1).voltage, 1.0 + (kSetPoints - 1) / 10000.0);
  EXPECT_DOUBLE_EQ(model->Channel(1, 2).voltage, 2.0 + (kSetPoints - 1) / 10000.0);
}

// One process passes raw queries that move the controller's selection
// through the driver's session, another sets another channel of the same
// node over its own connection: every set-point lands where it was
// addressed, judged by replaying what the controller took in its order.
TEST(TwoProcesses, RawSelectionQueriesNeverMoveAnotherConnectionsSetPoints) {
  constexpr int kSetPoints = 1500;
  auto model = std::make_shared<sim::Controller>();
  sim::Server server(model, TcpOnly());
  os::testing::Signal ready, go, stop;
  const auto open = [&](ViSession& vi) {
    // Both children open the same TCP resource, each with its own session.
    std::string rsrc = server.TcpResource(), opts = "DriverSetup=HashCode:CC";
    return vd7300_InitWithOptions(rsrc.data(), VI_TRUE, VI_FALSE, opts.data(), &vi) == VI_SUCCESS;
  };
  os::testing::ChildProcess raw([&] {
    ViSession vi = VI_NULL;
    if (!open(vi)) return false;
    ready.Notify();
    if (!go.WaitFor(os::testing::kLongWait)) return false;
    // As long as the set-points go on.
    for (int i = 0; !stop.WaitFor(std::chrono::milliseconds(0)); ++i) {
      // Each raw text selects node 2, channel 1 and queries its set-point. If such a selection
      // reached the setter's traffic, its N2!C2 set-points would land on N2!C1.
      if (vd7300_WriteInstrData(vi, "NODE 2;CH 1;VSET?\n") != VI_SUCCESS) return false;
      char reply[64];
      ViInt32 n = 0;
      // Only every second reply is read. The rest are left unread to pile up in the driver's
      // session.
      if (i % 2 == 0 && vd7300_ReadInstrData(vi, 60, reply, &n) != VI_SUCCESS) return false;  // or left unread
    }
    return vd7300_close(vi) == VI_SUCCESS;
  });
  os::testing::ChildProcess setter([&] {
    ViSession vi = VI_NULL;
    if (!open(vi)) return false;
    ready.Notify();
    if (!go.WaitFor(os::testing::kLongWait)) return false;
    for (int i = 0; i < kSetPoints; ++i)
      if (vd7300_ConfigureVoltageLevel(vi, "N2!C2", 2.0 + i / 10000.0) != VI_SUCCESS) return false;
    ViReal64 back = 0;  // its reply: the controller has taken every set-point
    return vd7300_Measure(vi, "N2!C2", VD7300_VAL_MEASURE_VOLTAGE, &back) == VI_SUCCESS && vd7300_close(vi) == VI_SUCCESS;
  });
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  model->ClearLog();
  go.Notify();
  go.Notify();
  // `stop` is signalled only after the setter has finished, so the raw traffic overlaps the whole
  // set-point run.
  EXPECT_TRUE(setter.Succeeded());
  stop.Notify();
  EXPECT_TRUE(raw.Succeeded());
  int landed = 0, misplaced = 0;
  for (const sim::SetPointTaken& taken : sim::VoltageSetPointsTaken(model->Messages())) {
    ++landed;
    if (taken.node != 2 || taken.channel != 2) ++misplaced;
  }
  // The raw VSET? queries take no set-point, so exactly the setter's 1500 are counted.
  EXPECT_EQ(landed, kSetPoints);
  EXPECT_EQ(misplaced, 0) << "of " << landed;
}

// An identity reply read with a count of 40, on the lines that catch up with
// an identity exchange: 40 bytes and status 0; the member after it neither
// waits nor fails, and the next raw read takes the rest.
TEST_F(WrapperTest, IdentityReadInPartsLeavesNoMemberWaiting) {
  // 47 bytes with the line feed: a 40-byte read leaves the last 7, "5,1.05\n".
  const std::string identity = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n";
  SerialLines lines(Sim());
  for (const SerialLines::Line& line : lines.All()) {
    SCOPED_TRACE(line.name);
    line.model->ModifyChannel(1, 2, [](sim::ChannelState& ch) { ch.measuredVoltage = 3.0; });
    const ViSession vi = Open("DriverSetup=HashCode:C", line.resource);
    char buffer[64] = {};
    ViInt32 n = -1;
    ASSERT_EQ(vd7300_WriteInstrData(vi, "*IDN?\n"), VI_SUCCESS);
    // The read stops at its count of 40 with status 0, leaving the rest of the reply pending.
    ASSERT_EQ(vd7300_ReadInstrData(vi, 40, buffer, &n), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), identity.substr(0, 40));
    const auto start = std::chrono::steady_clock::now();
    ViReal64 volts = -1;
    EXPECT_EQ(vd7300_Measure(vi, "N1!C2", VD7300_VAL_MEASURE_VOLTAGE, &volts), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(volts, 3.0);
    // Under a second means the Measure did not wait for a time-out on the partly read identity.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_EQ(vd7300_ReadInstrData(vi, 40, buffer, &n), VI_SUCCESS);
    // The rest of the reply stayed in place through the Measure and comes out whole here.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), identity.substr(40));
    ASSERT_EQ(vd7300_close(vi), VI_SUCCESS);
    Forget(vi);
  }
}

TEST_F(WrapperTest, WriteInstrDataWhileSimulatingHasNoSession) {
  // A simulated session has no instrument behind it.
  const ViSession vi = Open("Simulate=true");
  // The raw functions return the driver's null-object status for the missing VISA session, and no
  // description is stored.
  EXPECT_EQ(vd7300_WriteInstrData(vi, "IDN?\n"), VD7300_ERROR_NULL_OBJECT);
  char buffer[8];
  ViInt32 n = -1;
  EXPECT_EQ(vd7300_ReadInstrData(vi, 4, buffer, &n), VD7300_ERROR_NULL_OBJECT);
  EXPECT_EQ(TakeError(vi).description, "");
}

TEST_F(WrapperTest, SimulatedChannelFollowsItsSetPoints) {
  const ViSession vi = Open("Simulate=true");
  // N7!C3 is accepted while simulating, and the simulated channel reports its own set-point as its
  // measured voltage.
  EXPECT_EQ(vd7300_ConfigureVoltageLevel(vi, "N7!C3", 3.3), VI_SUCCESS);
  ViReal64 measured = 0;
  EXPECT_EQ(vd7300_Measure(vi, "N7!C3", VD7300_VAL_MEASURE_VOLTAGE, &measured), VI_SUCCESS);
  EXPECT_DOUBLE_EQ(measured, 3.3);
  // No message is logged: simulation never reaches the simulator controller's wire.
  EXPECT_TRUE(Messages().empty()) << "nothing goes to an instrument while simulating";
}

}  // namespace
}  // namespace vd7300::testing
