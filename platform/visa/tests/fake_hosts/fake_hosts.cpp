/*
 * Overrides getaddrinfo in the test program. The one test host name is answered with the IPv6
 * loopback list followed by the IPv4 loopback list, and the C library's own getaddrinfo builds
 * both. Every other name, and a null one, goes on to that function unchanged. Real looks up the
 * next definition once with dlsym RTLD_NEXT and keeps it in a static.
 */
#include "fake_hosts.h"

#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

namespace {

constexpr std::string_view kDualStackHost = "dualstack.rmc7300.test";

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo Real() {
  static const auto real = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return real;
}

}  // namespace

std::string_view fake_hosts::DualStackHost() { return kDualStackHost; }

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (node == nullptr || kDualStackHost != node) return Real()(node, service, hints, result);
  addrinfo numeric{};
  if (hints != nullptr) numeric = *hints;
  // AI_NUMERICHOST makes both lookups of literal addresses skip name resolution, while the
  // caller's other hints, such as socket type, still apply.
  numeric.ai_flags |= AI_NUMERICHOST;
  // Each list is the C library's own, so that its freeaddrinfo frees the two joined.
  addrinfo* first = nullptr;
  addrinfo* second = nullptr;
  numeric.ai_family = AF_INET6;
  const int six = Real()("::1", service, &numeric, &first);
  numeric.ai_family = AF_INET;
  const int four = Real()("127.0.0.1", service, &numeric, &second);
  // If the IPv4 lookup fails, the call fails with its error and frees any IPv6 result. If only the
  // IPv6 lookup fails, the IPv4 list alone is returned.
  if (four != 0) {
    if (six == 0) ::freeaddrinfo(first);
    return four;
  }
  if (six != 0) {
    *result = second;
    return 0;
  }
  // Walks to the end of the IPv6 list and hangs the IPv4 list there, so IPv6 comes first.
  addrinfo* last = first;
  while (last->ai_next != nullptr) last = last->ai_next;
  last->ai_next = second;
  *result = first;
  return 0;
}
