// The simulator's board layout files: any text is a layout or a LayoutError
// naming its line, and a layout that parses makes a controller that answers.
#include <string>

#include "fuzz_check.h"
#include "sim/controller.h"
#include "sim/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Layout layout;
  try {
    layout = sim::Layout::Parse(fuzz::Text(data, size));
  } catch (const sim::LayoutError& e) {
    FUZZ_CHECK(std::string(e.what()).find("line") != std::string::npos);
    return 0;
  }
  sim::Controller controller(layout);
  FUZZ_CHECK(controller.Execute("*IDN?").has_value());
  for (int node = 1; node <= sim::kNodeCount; ++node) {
    FUZZ_CHECK(controller.Execute("[BOARD? " + std::to_string(node)).has_value());
  }
  return 0;
}
