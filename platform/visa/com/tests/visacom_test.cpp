// VISA COM through the COM runtime, as its clients use it: the resource
// manager created by ProgID or class id from the build tree's registry,
// sessions on the simulated resources and on a pseudo-terminal, and failures
// as VISA COM HRESULTs with descriptions.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "com/com.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "sim/server.h"
#include "visa/visacom.h"

using com::ComPtr;
using testing::HasSubstr;
using namespace visacom;

namespace {

// Every test gets the in-process simulated controller enabled, COM initialised on this thread and
// a global resource manager in rm_. The members are built before SetUp runs, in declaration order.
class VisaCom : public testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable();
    // init_ was constructed with the fixture, so its result is already known here. A failed
    // initialisation ends the test before any COM call is made.
    ASSERT_TRUE(SUCCEEDED(init_.Result()));
    ASSERT_EQ(com::CreateInstance(kProgIdGlobalRM, rm_), S_OK);
  }
  // Takes any error description a test left unread, so the next test only sees descriptions that
  // its own calls produce.
  void TearDown() override { com::TakeErrorDescription(); }

  // Opens with no lock and a 2000 ms open time-out, then asks the session for IMessage. On failure
  // the stored description is streamed into the test output. EXPECT rather than ASSERT lets the
  // test continue with an empty pointer.
  ComPtr<IMessage> OpenMessage(const std::string& name) {
    ComPtr<IVisaSession> session;
    EXPECT_EQ(rm_->Open(name, NO_LOCK, 2000, "", session.Put()), S_OK) << com::TakeErrorDescription();
    ComPtr<IMessage> message;
    EXPECT_EQ(com::QueryInterface(session.Get(), message.Put()), S_OK);
    return message;
  }
  // Writes the command, checks that every byte was accepted, then reads up to `max` bytes. The
  // default of 256 is larger than any reply used here, so the read ends on the termination
  // character.
  static std::string Query(IMessage* m, const std::string& command, int32_t max = 256) {
    int32_t written = 0;
    EXPECT_EQ(m->WriteString(command, &written), S_OK);
    EXPECT_EQ(written, static_cast<int32_t>(command.size()));
    std::string reply;
    EXPECT_EQ(m->ReadString(max, &reply), S_OK) << com::TakeErrorDescription();
    return reply;
  }
  // The controller behind the SIM0 resources, used to read what reached the instrument and to
  // inject faults.
  sim::Controller& Model() { return sim::InProcess::Controller(); }

  // Declared first so it is destroyed last. Destruction runs in reverse order: rm_ is released
  // while COM is still initialised, then init_ goes, then the state root.
  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize init_;
  ComPtr<IResourceManager> rm_;
};

// The class id must create a resource manager just as the ProgID in SetUp does.
TEST_F(VisaCom, CreatedByClassIdToo) {
  ComPtr<IResourceManager> rm;
  EXPECT_EQ(com::CreateInstance(CLSID_ResourceManager, rm), S_OK);
}

// A GPIB session exposes IGpib but not ISerial, and its attribute puts read back unchanged.
TEST_F(VisaCom, GpibSessionAsTheDriverUsesIt) {
  ComPtr<IMessage> m = OpenMessage("SIM0::GPIB::INSTR");
  int16_t type = 0;
  ASSERT_EQ(m->get_HardwareInterfaceType(&type), S_OK);
  EXPECT_EQ(type, INTF_GPIB);
  ComPtr<IGpib> gpib;
  ASSERT_EQ(com::QueryInterface(m.Get(), gpib.Put()), S_OK);
  ComPtr<ISerial> serial;
  EXPECT_EQ(com::QueryInterface(m.Get(), serial.Put()), E_NOINTERFACE);
  EXPECT_EQ(gpib->put_ReaddressingEnabled(VARIANT_TRUE), S_OK);
  VARIANT_BOOL readdress = VARIANT_FALSE;
  gpib->get_ReaddressingEnabled(&readdress);
  EXPECT_EQ(readdress, VARIANT_TRUE);
  EXPECT_EQ(m->Clear(), S_OK);
  EXPECT_EQ(m->put_Timeout(10000), S_OK);
  EXPECT_EQ(m->put_TerminationCharacterEnabled(VARIANT_TRUE), S_OK);
  int32_t timeout = 0;
  m->get_Timeout(&timeout);
  EXPECT_EQ(timeout, 10000);

  // Clearing the log first makes log[0] the bytes of this query, not those sent by the earlier
  // Clear or by setup.
  Model().ClearLog();
  EXPECT_EQ(Query(m.Get(), "HEAD 0;IDN?\n"), "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
  auto log = Model().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].bytes, "HEAD 0;IDN?\n");  // the driver's line feed, and END on it
  EXPECT_TRUE(log[0].end);
  std::string name;
  m->get_ResourceName(&name);
  EXPECT_EQ(name, "SIM0::GPIB::INSTR");
}

TEST_F(VisaCom, SerialSessionAsTheOptionsDialogUsesIt) {
  ComPtr<IMessage> m = OpenMessage("SIM0::ASRL::INSTR");
  ComPtr<ISerial> serial;
  ASSERT_EQ(com::QueryInterface(m.Get(), serial.Put()), S_OK);
  ComPtr<IGpib> gpib;
  EXPECT_EQ(com::QueryInterface(m.Get(), gpib.Put()), E_NOINTERFACE);
  EXPECT_EQ(serial->put_BaudRate(19200), S_OK);
  EXPECT_EQ(serial->put_DataBits(8), S_OK);
  EXPECT_EQ(serial->put_StopBits(ASRL_STOP_ONE), S_OK);
  EXPECT_EQ(serial->put_Parity(ASRL_PAR_NONE), S_OK);
  EXPECT_EQ(serial->put_FlowControl(ASRL_FLOW_XON_XOFF), S_OK);
  int32_t baud = 0;
  int16_t bits = 0, stop = 0, flow = 0;
  serial->get_BaudRate(&baud);
  serial->get_DataBits(&bits);
  serial->get_StopBits(&stop);
  serial->get_FlowControl(&flow);
  EXPECT_EQ(baud, 19200);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(stop, ASRL_STOP_ONE);
  EXPECT_EQ(flow, ASRL_FLOW_XON_XOFF);
  // 11 matches none of the stop-bit values (10, 15, 20 for one, one and a half, two), so it is
  // refused as an attribute state and a description is left to take.
  EXPECT_EQ(serial->put_StopBits(11), E_VISA_NSUP_ATTR_STATE);
  EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("not valid or not supported"));

  m->put_TerminationCharacterEnabled(VARIANT_TRUE);
  uint8_t term = 0;
  // The default termination character is a line feed. The CR LF reply therefore ends at its LF,
  // and 72 exceeds its 48 bytes, so the count does not cut it.
  m->get_TerminationCharacter(&term);
  EXPECT_EQ(term, '\n');
  EXPECT_EQ(Query(m.Get(), "IDN?\r\n", 72), "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\r\n");
}

TEST_F(VisaCom, UsbSessionIsPlainMessageSession) {
  ComPtr<IMessage> m = OpenMessage("SIM0::USB::INSTR");
  int16_t type = 0;
  m->get_HardwareInterfaceType(&type);
  EXPECT_EQ(type, INTF_USB);
  ComPtr<IGpib> gpib;
  ComPtr<ISerial> serial;
  EXPECT_EQ(com::QueryInterface(m.Get(), gpib.Put()), E_NOINTERFACE);
  EXPECT_EQ(com::QueryInterface(m.Get(), serial.Put()), E_NOINTERFACE);
}

// Two replies joined by ';' make 46 + 1 + 46 = 93 bytes, plus one trailing byte. The first read
// stops at its count of 72, and the second read gets the other 93 + 1 - 72 = 22 bytes.
TEST_F(VisaCom, ReadStringStopsAtItsCount) {
  ComPtr<IMessage> m = OpenMessage("SIM0::GPIB::INSTR");
  std::string reply = Query(m.Get(), "*IDN?;*IDN?", 72);
  EXPECT_EQ(reply, std::string("VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05;VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05").substr(0, 72));
  std::string rest;
  EXPECT_EQ(m->ReadString(256, &rest), S_OK);
  EXPECT_EQ(rest.size(), 93u + 1 - 72);
}

TEST_F(VisaCom, FailuresAreVisaComHresultsWithDescriptions) {
  ComPtr<IVisaSession> session;
  // SIM7 parses as a name but has no controller behind it, so the result is "not found". "NO SUCH
  // THING" does not parse at all, so the result is an invalid name.
  EXPECT_EQ(rm_->Open("SIM7::GPIB::INSTR", NO_LOCK, 0, "", session.Put()), E_VISA_RSRC_NFOUND);
  EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("resource not present"));
  EXPECT_EQ(rm_->Open("NO SUCH THING", NO_LOCK, 0, "", session.Put()), E_VISA_INV_RSRC_NAME);
  // The 19 bytes are the 17-character valid name, a NUL and an 'x'. The embedded NUL must make the
  // name invalid rather than cut it back to the valid name.
  EXPECT_EQ(rm_->Open(std::string("SIM0::GPIB::INSTR\0x", 19), NO_LOCK, 0, "", session.Put()), E_VISA_INV_RSRC_NAME);
  // None of the failed opens may leave a session in the out pointer.
  EXPECT_FALSE(session);
  EXPECT_EQ(rm_->Open("SIM0::GPIB::INSTR", NO_LOCK, 0, "", nullptr), E_POINTER);

  ComPtr<IMessage> m = OpenMessage("SIM0::GPIB::INSTR");
  m->put_Timeout(100);
  // With the reply suppressed, the write still succeeds and the read runs into the 100 ms
  // time-out. A failed read must empty the caller's string rather than leave "old" in it.
  Model().InjectFault(sim::Fault::NoReply());
  int32_t written = 0;
  ASSERT_EQ(m->WriteString("*IDN?", &written), S_OK);
  std::string reply = "old";
  EXPECT_EQ(m->ReadString(256, &reply), E_VISA_TMO);
  EXPECT_EQ(com::TakeErrorDescription(), "Timeout expired before operation completed.");
  EXPECT_EQ(reply, "");
  // A negative count is an argument error, and a negative time-out is refused as an attribute
  // state, while the infinite time-out constant is accepted.
  EXPECT_EQ(m->ReadString(-1, &reply), E_INVALIDARG);
  EXPECT_EQ(m->put_Timeout(-5), E_VISA_NSUP_ATTR_STATE);
  EXPECT_EQ(m->put_Timeout(kInfiniteTimeout), S_OK);

  // ISupportErrorInfo tells COM clients that IMessage failures carry descriptions.
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(com::QueryInterface(m.Get(), support.Put()), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IMessage::kIid), S_OK);
}

// After Close, every call on the session returns the invalid-object HRESULT, including a second
// Close.
TEST_F(VisaCom, ClosedSessionRefusesEverything) {
  ComPtr<IMessage> m = OpenMessage("SIM0::GPIB::INSTR");
  EXPECT_EQ(m->Close(), S_OK);
  int32_t written = 0;
  EXPECT_EQ(m->WriteString("*RST", &written), E_VISA_INV_OBJECT);
  std::string text;
  EXPECT_EQ(m->ReadString(10, &text), E_VISA_INV_OBJECT);
  EXPECT_EQ(m->Close(), E_VISA_INV_OBJECT);
}

// Releasing the fixture's only reference to the manager must not close the sessions it opened.
TEST_F(VisaCom, SessionOutlivesItsResourceManagerObject) {
  ComPtr<IMessage> m = OpenMessage("SIM0::USB::INSTR");
  rm_.Reset();
  EXPECT_EQ(Query(m.Get(), "UNMASK?"), "0\n");
}

// A server with its own controller publishes a pseudo-terminal. Settings made through ISerial are
// checked on the terminal itself, read with termios over a second descriptor.
TEST_F(VisaCom, SerialSettingsReachAPseudoTerminal) {
  sim::Server server(std::make_shared<sim::Controller>(), sim::ServerOptions{});
  ComPtr<IMessage> m = OpenMessage(server.SerialResource());
  ComPtr<ISerial> serial;
  ASSERT_EQ(com::QueryInterface(m.Get(), serial.Put()), S_OK);
  EXPECT_EQ(serial->put_BaudRate(19200), S_OK);
  EXPECT_EQ(serial->put_FlowControl(ASRL_FLOW_XON_XOFF), S_OK);
  // 12345 is not one of the termios speed constants, so it is refused, and the terminal keeps the
  // 19200 set before.
  EXPECT_EQ(serial->put_BaudRate(12345), E_VISA_NSUP_ATTR_STATE);
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  int fd = open(server.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  tcgetattr(fd, &tio);
  close(fd);
  // B19200 as the output speed and IXON in the input flags are how the baud rate and XON/XOFF flow
  // control show on the line.
  EXPECT_EQ(cfgetospeed(&tio), B19200);
  EXPECT_TRUE(tio.c_iflag & IXON);
  m->put_TerminationCharacterEnabled(VARIANT_TRUE);
  m->put_Timeout(10000);
  EXPECT_EQ(Query(m.Get(), "[BOARD? 7\n"), "22\n");
}

}  // namespace
