#pragma once
// The physical line a resource name reaches, however it is spelled: the key
// under which every client of one controller, in any process, keeps what the
// controller holds for all of them (its node/channel selection).
//
//   serial    the device the path resolves to (its device number), so a link
//             such as /dev/serial/by-id/... and the device's own path meet,
//             and so do ASRL1 and ASRL/dev/ttyS0
//   socket    the address the connection reached and the port: pass it as
//             `reachedAddress` (VI_ATTR_TCPIP_ADDR of the open session), as a
//             host such as localhost may resolve to several addresses of which
//             only some answer; without it, the first address the host
//             resolves to. The board number is not part of it
//   USB-TMC   vendor, product, serial number and interface
//   GPIB      board, primary and secondary address
//   simulated the in-process controller, one per process
//
// A name that is not a resource name of this library, or whose device or host
// cannot be resolved now, is its own key (the text as given).
#include <string>
#include <string_view>

namespace visa {

__attribute__((visibility("default"))) std::string LineIdentity(std::string_view resourceName,
                                                                 std::string_view reachedAddress = {});

}  // namespace visa
