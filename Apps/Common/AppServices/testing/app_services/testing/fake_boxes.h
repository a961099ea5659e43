#pragma once
// For the utility programs' tests: shared boxes that record what they were
// asked to show, and a stored resource name held in memory.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app_services/boxes.h"

namespace apps::testing {

class FakeBoxes : public MessageBoxes {
 public:
  void ShowErrorBox(int32_t code, const std::string& message) override {
    errors.emplace_back(code, message);
    if (onShow) onShow();
  }
  void ShowAboutBox(const std::string& folder) override { aboutFolders.push_back(folder); }
  std::vector<std::pair<int32_t, std::string>> errors;
  std::vector<std::string> aboutFolders;
  // Runs while an error box is up (a test acting as the user, or looking at what runs meanwhile).
  std::function<void()> onShow;
};

class FakeDevName : public DevNameSource {
 public:
  std::string DevName() override { return name; }
  std::string name = "SIM0::GPIB::INSTR";
};

}  // namespace apps::testing
