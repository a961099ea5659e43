// VISA resource names: the canonical spelling of a name that parses parses
// again, to itself and to the same resource.
#include "fuzz_check.h"
#include "resource_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  const auto name = visa::ParseResourceName(fuzz::Text(data, size), &why);
  if (!name) return 0;
  FUZZ_CHECK(why.empty());
  const auto again = visa::ParseResourceName(name->canonical);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->canonical == name->canonical);
  FUZZ_CHECK(again->bus == name->bus && again->interfaceType == name->interfaceType && again->board == name->board);
  FUZZ_CHECK(again->devicePath == name->devicePath && again->host == name->host && again->port == name->port);
  FUZZ_CHECK(again->vendorId == name->vendorId && again->productId == name->productId &&
             again->serialNumber == name->serialNumber && again->usbInterface == name->usbInterface);
  FUZZ_CHECK(again->primaryAddress == name->primaryAddress && again->secondaryAddress == name->secondaryAddress);
  return 0;
}
