#pragma once
// Small helpers for the VISA tests: text in and out of a session, and a
// session on the resource of a bare peer that stands for the instrument.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "visa/visa.h"

namespace visa_test {

struct ReadResult {
  ViStatus status;
  std::string text;
};

inline ViStatus WriteText(ViSession vi, std::string_view text, ViUInt32* written = nullptr) {
  ViUInt32 n = 0;
  ViStatus s = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
  if (written) *written = n;
  return s;
}

inline ReadResult ReadText(ViSession vi, ViUInt32 max = 256) {
  std::string buf(max, '\0');
  ViUInt32 n = 0;
  ViStatus s = viRead(vi, reinterpret_cast<ViBuf>(buf.data()), max, &n);
  buf.resize(n);
  return {s, buf};
}

inline std::string Describe(ViStatus status, ViObject vi = VI_NULL) {
  char desc[256] = {};
  viStatusDesc(vi, status, desc);
  return desc;
}

template <class T>
T Attribute(ViObject vi, ViAttr attr) {
  T value{};
  viGetAttribute(vi, attr, &value);
  return value;
}

inline std::string StringAttribute(ViObject vi, ViAttr attr) {
  char text[256] = {};
  viGetAttribute(vi, attr, text);
  return text;
}

// What the instrument side `fd` received: reads until `expected` bytes came,
// the other side is gone or a generous time passed.
inline std::string ReceiveOn(int fd, size_t expected) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A session on the resource of `Peer`, which stands for the instrument: it
// names the resource with Resource() and, where it has one, takes the
// connection with Accept() once the session is open.
template <class Peer>
class PeerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm_, peer_.Resource().c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS) << Describe(VI_ERROR_RSRC_NFOUND);
    if constexpr (requires { peer_.Accept(); }) peer_.Accept();
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 3000);
  }
  void TearDown() override { viClose(rm_); }

  Peer peer_;
  ViSession rm_ = VI_NULL;
  ViSession vi_ = VI_NULL;
};

}  // namespace visa_test
