#pragma once
// Devices present on this machine, for the resource search.
#include <cstdint>
#include <string>
#include <vector>

namespace visa {

struct UsbTmcDevice {
  std::string node;  // /dev/usbtmcN
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string serialNumber;
  int interfaceNumber = 0;
};

std::vector<UsbTmcDevice> ListUsbTmcDevices();
// Serial resources of the ports that exist: ASRL<n>::INSTR for /dev/ttyS<n-1>
// with a UART behind it, ASRL<path>::INSTR for USB serial adapters.
std::vector<std::string> ListSerialResources();

}  // namespace visa
