// Resource names: what each spelling opens, which spellings reach one line,
// and the GPIB library missing.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "resource_name.h"
#include "visa/line_identity.h"
#include "visa/visa.h"
#include "visa_test_util.h"

namespace {

// One accepted spelling: the name as written, the bus and interface type it must parse to, its
// canonical form, and the bus fields flattened by Detail.
struct NameCase {
  const char* text;
  visa::Bus bus;
  ViUInt16 interfaceType;
  const char* canonical;
  const char* detail;  // device path, host:port, vid:pid:serial:intf or address
};

// Flattens the bus-specific fields into one string, so one table column can check every bus. For
// example, USB vendor 0x1AB1 and product 0x04CE appear in decimal as 6833:1230, and GPIB shows
// primary/secondary.
std::string Detail(const visa::ResourceName& r) {
  switch (r.bus) {
    case visa::Bus::Serial: return r.devicePath;
    case visa::Bus::Socket: return r.host + ":" + std::to_string(r.port);
    case visa::Bus::UsbTmc:
      return std::to_string(r.vendorId) + ":" + std::to_string(r.productId) + ":" + r.serialNumber + ":" + std::to_string(r.usbInterface);
    case visa::Bus::Gpib: return std::to_string(r.primaryAddress) + "/" + std::to_string(r.secondaryAddress);
    case visa::Bus::Sim: return "";
  }
  // Reached only when bus holds a value outside the listed enumerators.
  return "";
}

class Names : public ::testing::TestWithParam<NameCase> {};

// Each spelling must parse, and its canonical name must parse again to the same canonical name and
// fields. Canonical names are therefore fixed points, which is why spellings whose canonical form
// would not parse must be refused.
TEST_P(Names, Parse) {
  const NameCase& c = GetParam();
  auto r = visa::ParseResourceName(c.text);
  ASSERT_TRUE(r.has_value()) << c.text;
  EXPECT_EQ(r->bus, c.bus);
  EXPECT_EQ(r->interfaceType, c.interfaceType);
  EXPECT_EQ(r->canonical, c.canonical);
  EXPECT_EQ(Detail(*r), c.detail);
  // The canonical spelling names the same resource.
  auto again = visa::ParseResourceName(r->canonical);
  ASSERT_TRUE(again.has_value()) << r->canonical;
  EXPECT_EQ(again->canonical, r->canonical);
  EXPECT_EQ(Detail(*again), c.detail);
}

// The cases show the defaults: a missing board number becomes 0, a missing USB interface becomes
// 0, and a missing ::INSTR is added. A numbered serial port maps to the device one below it, so
// ASRL1 gives /dev/ttyS0 and asrl12 gives /dev/ttyS11. A GPIB name without a secondary address
// shows it as -1.
INSTANTIATE_TEST_SUITE_P(
    Spellings, Names,
    ::testing::Values(NameCase{"ASRL1::INSTR", visa::Bus::Serial, VI_INTF_ASRL, "ASRL1::INSTR", "/dev/ttyS0"},
                      NameCase{"asrl12", visa::Bus::Serial, VI_INTF_ASRL, "ASRL12::INSTR", "/dev/ttyS11"},
                      NameCase{"ASRL/dev/pts/3::INSTR", visa::Bus::Serial, VI_INTF_ASRL, "ASRL/dev/pts/3::INSTR", "/dev/pts/3"},
                      NameCase{"ASRL/dev/ttyUSB0::INSTR", visa::Bus::Serial, VI_INTF_ASRL, "ASRL/dev/ttyUSB0::INSTR", "/dev/ttyUSB0"},
                      NameCase{"TCPIP::localhost::5025::SOCKET", visa::Bus::Socket, VI_INTF_TCPIP, "TCPIP0::localhost::5025::SOCKET", "localhost:5025"},
                      NameCase{"tcpip1::10.0.0.7::23::socket", visa::Bus::Socket, VI_INTF_TCPIP, "TCPIP1::10.0.0.7::23::SOCKET", "10.0.0.7:23"},
                      NameCase{"USB0::0x1AB1::0x04CE::DS1ZA1::INSTR", visa::Bus::UsbTmc, VI_INTF_USB, "USB0::0x1AB1::0x04CE::DS1ZA1::INSTR", "6833:1230:DS1ZA1:0"},
                      NameCase{"USB::6833::1230::sn-7::2", visa::Bus::UsbTmc, VI_INTF_USB, "USB0::0x1AB1::0x04CE::sn-7::2::INSTR", "6833:1230:sn-7:2"},
                      NameCase{"GPIB0::5::INSTR", visa::Bus::Gpib, VI_INTF_GPIB, "GPIB0::5::INSTR", "5/-1"},
                      NameCase{"GPIB1::12::3", visa::Bus::Gpib, VI_INTF_GPIB, "GPIB1::12::3::INSTR", "12/3"},
                      NameCase{"sim0::usb::instr", visa::Bus::Sim, VI_INTF_USB, "SIM0::USB::INSTR", ""}),
    [](const auto& param_info) { return "Case" + std::to_string(param_info.index); });

// A refused name fills `why` only when it is well formed but of a kind not supported; a malformed
// name leaves `why` empty.
TEST(NamesRefused, MalformedAndUnsupported) {
  struct Case {
    const char* text;
    bool unsupported;
  } cases[] = {
      {"", false},          {"ASRL", false},          {"ASRLx::INSTR", false},        {"ASRL1::2::INSTR", false},
      {"GPIB0", false},     {"GPIB0::x::INSTR", false}, {"GPIB0::5::31::INSTR", false}, {"TCPIP0::host::SOCKET", false},
      {"TCPIP0::::5025::SOCKET", false}, {"USB0::0x1::INSTR", false}, {"USB0::0x10000::1::s::INSTR", false},
      {"USB::2::2::S:", false}, {"ASRL/dev/x:", false},  // their canonical names would not parse
      {"TCPIP0::host::inst0::INSTR", true}, {"GPIB0::INTFC", true}, {"USB0::1::2::s::RAW", true}, {"VXI0::1::INSTR", true},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(visa::ParseResourceName(c.text, &why).has_value()) << c.text;
    // The test compares only whether a reason was given, not its wording.
    EXPECT_EQ(!why.empty(), c.unsupported) << c.text << ": " << why;
  }
}

// The test applies only where the library cannot be loaded, so it skips as soon as a probe load
// succeeds.
TEST(Gpib, WithoutTheGpibLibraryTheResourceIsNotFoundWithTheReason) {
  // The library is loaded only to learn whether it is there, and is closed right away.
  void* lib = dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib) {
    dlclose(lib);
    GTEST_SKIP() << "a GPIB library is installed here";
  }
  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  // The name parses, but the transport cannot start without the library, so the open fails as not
  // found.
  EXPECT_EQ(viOpen(rm, "GPIB0::5::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
  std::string why = visa_test::Describe(VI_ERROR_RSRC_NFOUND, rm);
  EXPECT_NE(why.find("libgpib.so.0"), std::string::npos) << why;
  // A failed open leaves the session output at VI_NULL.
  EXPECT_EQ(vi, VI_NULL);
  viClose(rm);
}

// Two spellings of one line give one identity; names of two lines give two.
TEST(LineIdentity, SpellingsOfOneLineMeetOtherLinesDoNot) {
  // Two pseudo-terminals, one of them also reached through a link.
  int first = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Two separate pseudo-terminals give one pair of names that must stay distinct.
  int second = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const std::string pty = ::ptsname(first), otherPty = ::ptsname(second);
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("rmcvisa-test-line-" + std::to_string(::getpid()));
  std::filesystem::create_symlink(pty, link);
  // The path goes up out of /dev and back into it, but still resolves to the first terminal.
  const std::string dotted = "/dev/../dev/pts/" + pty.substr(pty.rfind('/') + 1);

  struct Case {
    std::string a, b;
    bool oneLine;
  };
  const Case cases[] = {
      {"ASRL" + pty + "::INSTR", "ASRL" + link.string() + "::INSTR", true},
      {"ASRL" + pty + "::INSTR", "asrl" + dotted, true},
      {"ASRL" + pty + "::INSTR", "ASRL" + otherPty + "::INSTR", false},
      {"TCPIP0::127.0.0.1::5025::SOCKET", "tcpip1::127.1::5025::socket", true},
      {"TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP0::127.0.0.1::5026::SOCKET", false},
      {"TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP0::127.0.0.2::5025::SOCKET", false},
      {"USB::0x1ab1::0x04ce::DS1Z::INSTR", "USB0::6833::1230::DS1Z::0::INSTR", true},
      {"USB::0x1ab1::0x04ce::ds1z::INSTR", "USB::0x1ab1::0x04ce::DS1Z::INSTR", false},  // serial numbers match exactly
      {"USB::0x1ab1::0x04ce::DS1Z::INSTR", "USB::0x1ab1::0x04ce::DS1Z::1::INSTR", false},
      {"GPIB::5", "gpib0::5::instr", true},
      {"GPIB0::5::INSTR", "GPIB1::5::INSTR", false},
      {"GPIB0::5::INSTR", "GPIB0::5::0::INSTR", false},
      {"SIM0::GPIB::INSTR", "sim0::asrl::instr", true},  // one simulated controller behind every bus
  };
  for (const Case& c : cases) {
    if (c.oneLine)
      EXPECT_EQ(visa::LineIdentity(c.a), visa::LineIdentity(c.b)) << c.a << " and " << c.b;
    else
      EXPECT_NE(visa::LineIdentity(c.a), visa::LineIdentity(c.b)) << c.a << " and " << c.b;
  }
  // What is no resource name, or no device now, is its own key.
  EXPECT_EQ(visa::LineIdentity("not a resource"), "not a resource");
  // The path has no device behind it, so the name cannot be resolved and is returned unchanged as
  // its own key.
  EXPECT_EQ(visa::LineIdentity("ASRL/nonexistent/tty::INSTR"), "ASRL/nonexistent/tty::INSTR");
  // The link is removed before the terminals close, and it is not removed if an ASSERT above stops
  // the test early.
  std::filesystem::remove(link);
  ::close(first);
  ::close(second);
}

}  // namespace
