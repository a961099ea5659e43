#pragma once
// Parsing of VISA resource names into what a transport needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "visa/visa.h"

namespace visa {

enum class Bus { Serial, Socket, UsbTmc, Gpib, Sim };

struct ResourceName {
  Bus bus = Bus::Serial;
  ViUInt16 interfaceType = VI_INTF_ASRL;  // VI_ATTR_INTF_TYPE
  ViUInt16 board = 0;                      // VI_ATTR_INTF_NUM
  std::string canonical;                   // the name in its standard spelling
  std::string resourceClass = "INSTR";

  std::string devicePath;         // serial
  std::string host;               // socket
  uint16_t port = 0;
  uint16_t vendorId = 0;          // USB-TMC
  uint16_t productId = 0;
  std::string serialNumber;
  int usbInterface = 0;
  int primaryAddress = 0;         // GPIB
  int secondaryAddress = -1;      // -1: none
};

// Serial port n (1-based) is this device; ASRL1 is /dev/ttyS0.
std::string SerialPortDevice(unsigned n);

// nullopt when the text is not a resource name this library knows how to spell.
// A well-formed name of a kind that is not supported (e.g. TCPIP::host::INSTR)
// comes back with `unsupported` set to the reason.
std::optional<ResourceName> ParseResourceName(std::string_view text, std::string* unsupported = nullptr);

}  // namespace visa
