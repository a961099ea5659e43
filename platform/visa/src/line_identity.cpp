/*
 * Maps a resource name to a key for the line it reaches, so that different spellings of the same
 * line give one key. Serial lines are keyed by device numbers, sockets by a numeric address, USB
 * by ids with the serial number in hex, and GPIB by board and addresses. When the name does not
 * parse or the line cannot be resolved, the name itself is returned.
 */
#include "visa/line_identity.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include "resource_name.h"

namespace visa {

namespace {

std::string SerialLine(const ResourceName& name) {
  struct stat st {};
  // Keying by major and minor device numbers makes ASRL1 and /dev/ttyS0, or a link and its target,
  // give the same key. A path that is not a character device gives an empty key, and the caller
  // falls back to the name.
  if (::stat(name.devicePath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  return "ASRL@" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

std::string SocketLine(std::string_view address, uint16_t port) {
  return "TCPIP@[" + std::string(address) + "]:" + std::to_string(port);
}

std::string SocketLine(const ResourceName& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // Only the first result of the lookup is used. Printing it with NI_NUMERICHOST makes a host name
  // and its literal address produce the same key.
  if (::getaddrinfo(name.host.c_str(), std::to_string(name.port).c_str(), &hints, &list) != 0) return {};
  char host[NI_MAXHOST] = {};
  const int rc = ::getnameinfo(list->ai_addr, list->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  ::freeaddrinfo(list);
  if (rc != 0) return {};
  return SocketLine(host, name.port);
}

// The serial number in hexadecimal: it is matched as it is, while keys may be
// compared without regard to case.
std::string UsbLine(const ResourceName& name) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "USB@%04X:%04X:", name.vendorId, name.productId);
  std::string key = ids;
  for (char c : name.serialNumber) {
    char hex[3];
    // Each byte becomes two uppercase hex digits, so "Ab" gives "4162" and "aB" gives "6142":
    // serials that differ only in case stay distinct.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    key += hex;
  }
  return key + ":" + std::to_string(name.usbInterface);
}

std::string GpibLine(const ResourceName& name) {
  return "GPIB@" + std::to_string(name.board) + ":" + std::to_string(name.primaryAddress) + ":" +
         std::to_string(name.secondaryAddress);
}

}  // namespace

std::string LineIdentity(std::string_view resourceName, std::string_view reachedAddress) {
  const std::optional<ResourceName> name = ParseResourceName(resourceName);
  if (!name) return std::string(resourceName);
  std::string key;
  switch (name->bus) {
    case Bus::Serial: key = SerialLine(*name); break;
    // An address the caller already reached is used instead of a new lookup of the host.
    case Bus::Socket: key = reachedAddress.empty() ? SocketLine(*name) : SocketLine(reachedAddress, name->port); break;
    case Bus::UsbTmc: key = UsbLine(*name); break;
    case Bus::Gpib: key = GpibLine(*name); break;
    // The process id makes simulated lines of different processes give different keys.
    case Bus::Sim: key = "SIM" + std::to_string(name->board) + "@" + std::to_string(::getpid()); break;
  }
  return key.empty() ? std::string(resourceName) : key;
}

}  // namespace visa
