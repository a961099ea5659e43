/*
 * Parses VISA resource names. The text is split on "::", and the uppercased first field picks the
 * bus by its prefix. A parser for each bus then checks the field count and value ranges, fills
 * ResourceName and builds the canonical spelling from the parsed values. The socket, USB and GPIB
 * parsers, and the VXI/PXI branch, set `unsupported` for forms they recognise but do not handle.
 * The trailing class "INSTR" is optional for serial, USB, GPIB and SIM names.
 */
#include "resource_name.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "os/ascii_case.h"

namespace visa {

namespace {

std::vector<std::string_view> SplitName(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t sep = text.find("::", start);
    // Empty fields are kept, so "GPIB0::::INSTR" gives "GPIB0", "" and "INSTR". Even empty text
    // yields one part, which keeps parts[0] valid for every caller.
    parts.push_back(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 2;
  }
  return parts;
}

std::optional<unsigned> Number(std::string_view s, unsigned max) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  // "0x" needs at least one digit after it. "0x" alone stays base 10 and fails at the 'x', while
  // "0x1AB" parses as 427.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The whole field must be consumed, so "12a" fails. Overflow reported by from_chars and values
  // above max also fail.
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// "GPIB", "GPIB0", "GPIB12" -> board number (empty means 0).
std::optional<ViUInt16> Board(std::string_view first, std::string_view prefix) {
  std::string_view rest = first.substr(prefix.size());
  if (rest.empty()) return 0;
  auto n = Number(rest, 65535);
  // Number would accept "0x1", so the digit check keeps board numbers decimal: "GPIB0x1" is
  // rejected.
  if (!n || rest.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return static_cast<ViUInt16>(*n);
}

// A field that ends in ':' would run into the "::" after it in the canonical
// name, which then no longer parses ("S:" + "::INSTR" reads as "S" and ":INSTR").
bool EndsInColon(std::string_view field) { return !field.empty() && field.back() == ':'; }

bool EndsWithClass(std::vector<std::string_view>& parts, std::string_view cls) {
  // The size check stops a sole field from being taken as the class. The comparison ignores case,
  // so "instr" is removed too.
  if (parts.size() > 1 && os::AsciiUpper(parts.back()) == cls) {
    parts.pop_back();
    return true;
  }
  return false;
}

std::optional<ResourceName> ParseSerial(std::vector<std::string_view> parts) {
  // The class is optional here: "ASRL1" and "ASRL1::INSTR" give the same result.
  EndsWithClass(parts, "INSTR");
  if (parts.size() != 1) return std::nullopt;
  std::string_view rest = parts[0].substr(4);
  ResourceName r;
  r.bus = Bus::Serial;
  r.interfaceType = VI_INTF_ASRL;
  if (!rest.empty() && rest[0] == '/') {
    // A NUL would cut the path short when it is opened, and a trailing ':' would break the
    // canonical name, so both are rejected.
    if (rest.find('\0') != std::string_view::npos || EndsInColon(rest)) return std::nullopt;
    r.devicePath = std::string(rest);
    r.canonical = "ASRL" + r.devicePath + "::INSTR";
    return r;
  }
  if (rest.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  auto n = Number(rest, 65535);
  // Ports count from 1, and SerialPortDevice subtracts 1, so ASRL0 is rejected.
  if (!n || *n == 0) return std::nullopt;
  r.board = static_cast<ViUInt16>(*n);
  r.devicePath = SerialPortDevice(*n);
  r.canonical = "ASRL" + std::to_string(*n) + "::INSTR";
  return r;
}

std::optional<ResourceName> ParseSocket(std::vector<std::string_view> parts, std::string* unsupported) {
  auto board = Board(parts[0], "TCPIP");
  if (!board) return std::nullopt;
  if (!EndsWithClass(parts, "SOCKET")) {
    EndsWithClass(parts, "INSTR");
    // The reason is given only when there is at least a host field. For example,
    // "TCPIP0::host::INSTR" gets it, but a bare "TCPIP" does not.
    if (parts.size() >= 2 && unsupported) *unsupported = "only raw-socket TCPIP resources (TCPIP::host::port::SOCKET) are supported";
    return std::nullopt;
  }
  // After SOCKET is removed, exactly three fields must remain: board, host and port.
  if (parts.size() != 3 || parts[1].empty() || EndsInColon(parts[1])) return std::nullopt;
  auto port = Number(parts[2], 65535);
  if (!port || *port == 0) return std::nullopt;
  ResourceName r;
  r.bus = Bus::Socket;
  r.interfaceType = VI_INTF_TCPIP;
  r.board = *board;
  r.resourceClass = "SOCKET";
  r.host = std::string(parts[1]);
  r.port = static_cast<uint16_t>(*port);
  r.canonical = "TCPIP" + std::to_string(*board) + "::" + r.host + "::" + std::to_string(*port) + "::SOCKET";
  return r;
}

std::optional<ResourceName> ParseUsb(std::vector<std::string_view> parts, std::string* unsupported) {
  auto board = Board(parts[0], "USB");
  if (!board) return std::nullopt;
  // RAW is tested before INSTR is removed, so a RAW name gets its reason instead of failing the
  // field count.
  if (parts.size() > 1 && os::AsciiUpper(parts.back()) == "RAW") {
    if (unsupported) *unsupported = "USB RAW resources are not supported";
    return std::nullopt;
  }
  EndsWithClass(parts, "INSTR");
  // Four fields are board, vendor, product and serial; a fifth is the interface number.
  if (parts.size() != 4 && parts.size() != 5) return std::nullopt;
  auto vid = Number(parts[1], 0xFFFF);
  auto pid = Number(parts[2], 0xFFFF);
  if (!vid || !pid || parts[3].empty() || EndsInColon(parts[3])) return std::nullopt;
  ResourceName r;
  r.bus = Bus::UsbTmc;
  r.interfaceType = VI_INTF_USB;
  r.board = *board;
  r.vendorId = static_cast<uint16_t>(*vid);
  r.productId = static_cast<uint16_t>(*pid);
  r.serialNumber = std::string(parts[3]);
  if (parts.size() == 5) {
    auto intf = Number(parts[4], 255);
    if (!intf) return std::nullopt;
    r.usbInterface = static_cast<int>(*intf);
  }
  char ids[32];
  std::snprintf(ids, sizeof ids, "::0x%04X::0x%04X::", r.vendorId, r.productId);
  // For example, "usb::0x1234::0x5678::SN1::instr" becomes "USB0::0x1234::0x5678::SN1::INSTR". The
  // empty board turns into 0, and the ids are rewritten in uppercase hex.
  r.canonical = "USB" + std::to_string(*board) + ids + r.serialNumber +
                (parts.size() == 5 ? "::" + std::to_string(r.usbInterface) : std::string()) + "::INSTR";
  return r;
}

std::optional<ResourceName> ParseGpib(std::vector<std::string_view> parts, std::string* unsupported) {
  auto board = Board(parts[0], "GPIB");
  if (!board) return std::nullopt;
  if (parts.size() > 1 && (os::AsciiUpper(parts.back()) == "INTFC" || os::AsciiUpper(parts.back()) == "SERVANT")) {
    if (unsupported) *unsupported = "only GPIB INSTR resources are supported";
    return std::nullopt;
  }
  EndsWithClass(parts, "INSTR");
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  // Primary and secondary addresses must be 0 to 30. The secondary is stored as given, and
  // OpenGpib adds 0x60 to it.
  auto primary = Number(parts[1], 30);
  if (!primary) return std::nullopt;
  ResourceName r;
  r.bus = Bus::Gpib;
  r.interfaceType = VI_INTF_GPIB;
  r.board = *board;
  r.primaryAddress = static_cast<int>(*primary);
  r.canonical = "GPIB" + std::to_string(*board) + "::" + std::to_string(*primary);
  if (parts.size() == 3) {
    auto secondary = Number(parts[2], 30);
    if (!secondary) return std::nullopt;
    r.secondaryAddress = static_cast<int>(*secondary);
    r.canonical += "::" + std::to_string(*secondary);
  }
  r.canonical += "::INSTR";
  return r;
}

std::optional<ResourceName> ParseSim(std::vector<std::string_view> parts) {
  auto board = Board(parts[0], "SIM");
  if (!board) return std::nullopt;
  EndsWithClass(parts, "INSTR");
  if (parts.size() != 2) return std::nullopt;
  std::string kind = os::AsciiUpper(parts[1]);
  ResourceName r;
  r.bus = Bus::Sim;
  r.board = *board;
  if (kind == "GPIB")
    r.interfaceType = VI_INTF_GPIB;
  else if (kind == "ASRL")
    r.interfaceType = VI_INTF_ASRL;
  else if (kind == "USB")
    r.interfaceType = VI_INTF_USB;
  else
    return std::nullopt;
  // The kind is uppercased, so "sim::asrl" and "SIM0::ASRL::INSTR" share one canonical name.
  r.canonical = "SIM" + std::to_string(*board) + "::" + kind + "::INSTR";
  return r;
}

}  // namespace

// n must be at least 1: ASRL1 is /dev/ttyS0. n = 0 would wrap the unsigned subtraction.
std::string SerialPortDevice(unsigned n) { return "/dev/ttyS" + std::to_string(n - 1); }

std::optional<ResourceName> ParseResourceName(std::string_view text, std::string* unsupported) {
  if (unsupported) unsupported->clear();
  auto parts = SplitName(text);
  // Only the prefix of the uppercased first field is tested. The board digits after it are checked
  // by each parser's Board call.
  std::string first = os::AsciiUpper(parts[0]);
  if (first.rfind("ASRL", 0) == 0) return ParseSerial(parts);
  if (first.rfind("TCPIP", 0) == 0) return ParseSocket(parts, unsupported);
  if (first.rfind("USB", 0) == 0) return ParseUsb(parts, unsupported);
  if (first.rfind("GPIB", 0) == 0) return ParseGpib(parts, unsupported);
  if (first.rfind("SIM", 0) == 0) return ParseSim(parts);
  // This only sets the reason; the result is still nullopt.
  if ((first.rfind("VXI", 0) == 0 || first.rfind("PXI", 0) == 0) && unsupported)
    *unsupported = "VXI and PXI resources are not supported";
  return std::nullopt;
}

}  // namespace visa
