#pragma once
// Small helpers for the VISA tests: text in and out of a session.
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

}  // namespace visa_test
