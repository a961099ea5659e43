#pragma once
#include "instrument_options/ports.h"

namespace options {

// Lists the instrument resources through the VISA C interface: a default
// resource manager that lives only for the search.
class VisaResourceFinder : public ResourceFinder {
 public:
  std::vector<std::string> FindInstruments() override;
};

}  // namespace options
