// The simulator's command interpreter: any message (one per input line, with
// ";"-separated commands) is answered or refused without crashing, and the
// controller keeps answering afterwards.
#include <string>

#include "fuzz_check.h"
#include "sim/controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  sim::Controller controller;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    controller.Execute(text.substr(0, end));
    if (text.size() > 0 && text.front() == '!') controller.PressServiceButton(static_cast<unsigned char>(text[1 % text.size()]) % 40);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  const auto identity = controller.Execute("*IDN?");
  FUZZ_CHECK(identity.has_value() && !identity->empty());
  return 0;
}
