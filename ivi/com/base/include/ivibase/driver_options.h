#pragma once
// The IVI inherent options of a driver session and their option-string parser.
#include <optional>
#include <string>
#include <string_view>

#include "com/types.h"

namespace ivicom {

struct DriverOptions {
  bool RangeCheck = true;         // check set-points against their limits
  bool QueryInstrStatus = false;  // query the instrument's error flags after every write
  bool Cache = true;              // skip writes of unchanged values, answer reads from the caches
  bool Simulate = false;          // no instrument I/O
  bool RecordCoercions = false;   // not supported; only false is accepted at run time
  bool InterchangeCheck = false;  // not supported; only false is accepted at run time
  std::string DriverSetup;        // driver-specific text

  friend bool operator==(const DriverOptions&, const DriverOptions&) = default;
};

// Parses "Name=Value, Name=Value, ..." into `options`. Names compare without
// regard to case; flags take TRUE, VI_TRUE, 1, FALSE, VI_FALSE or 0 in any
// case; DriverSetup keeps its value (and everything after the keyword) in the
// case given. A later option overrides an earlier one. Errors:
// E_IVI_MISSING_OPTION_NAME, E_IVI_MISSING_OPTION_VALUE (also for a name or
// value that is blank), E_IVI_BAD_OPTION_VALUE, E_IVI_BAD_OPTION_NAME; every
// option is split before any is applied, and the first error of applying
// keeps the options applied before it. No option string (nullopt) is S_OK.
HRESULT ParseOptionString(std::optional<std::string_view> optionString, DriverOptions& options);

}  // namespace ivicom
