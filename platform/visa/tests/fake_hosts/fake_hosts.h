#pragma once
// A host name that resolves to two addresses, the IPv6 loopback first and
// 127.0.0.1 second, as "localhost" does with a hosts file that lists it for
// both: a connection to a server on 127.0.0.1 reaches it only at the second
// address. The test program defines getaddrinfo for that one name (every
// other name goes on to the C library) and exports it, so that the VISA
// library it loads calls it too.
#include <string_view>

namespace fake_hosts {

// The name (defined beside getaddrinfo, so that a test that names it links both).
std::string_view DualStackHost();

}  // namespace fake_hosts
