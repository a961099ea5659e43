/*
 * Lists the resources that VISA's default resource manager finds for "?*INSTR", in the order VISA
 * returns them.
 */
#include "instrument_options/visa_resource_finder.h"

#include <cstring>

#include "visa/visa.h"

namespace options {
namespace {

constexpr std::size_t kDescriptorChars = 256;

// Stops at the first NUL, or at 256 characters if there is none.
std::string DescriptorText(const char (&buffer)[kDescriptorChars]) {
  return std::string(buffer, strnlen(buffer, kDescriptorChars));
}

}  // namespace

std::vector<std::string> VisaResourceFinder::FindInstruments() {
  std::vector<std::string> found;
  ViSession rm = 0;
  viOpenDefaultRM(&rm);
  ViFindList list = 0;
  ViUInt32 count = 0;
  char descriptor[kDescriptorChars] = {};
  if (viFindRsrc(rm, "?*INSTR", &list, &count, descriptor) >= VI_SUCCESS) {
    found.push_back(DescriptorText(descriptor));
    // viFindRsrc already gave the first match, so the loop asks for count − 1 more; with count 3,
    // viFindNext runs twice.
    for (ViUInt32 match = 2; match <= count; ++match) {
      std::memset(descriptor, 0, sizeof descriptor);
      // A failing step ends the list instead of adding a stale or blank entry.
      if (viFindNext(list, descriptor) < VI_SUCCESS) break;
      found.push_back(DescriptorText(descriptor));
    }
  }
  if (list != 0) viClose(list);
  viClose(rm);
  return found;
}

}  // namespace options
