#pragma once
// Fakes of the recovery program's ports: a control whose modules record every
// call and keep the words written, and a recording window; the shared boxes
// and stored resource name are the programs' common fakes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_services/testing/fake_boxes.h"
#include "calbackup/backup_file.h"
#include "ports.h"

namespace recover::testing {

// One node's board as the fake control answers for it.
struct FakeBoard {
  std::string moduleName;  // empty: no board
  int16_t moduleId = 0;
};

struct FakeLine {
  std::map<int, FakeBoard> boards;             // by node
  std::vector<std::string> log;                // "Connect X", "Initialize", "Modules  5", "ModuleId 5", "EepData 5,1=3"
  std::map<int, std::map<int, int32_t>> written;  // node -> index -> value
  std::optional<AppError> connectError;
  std::optional<int> failWriteAt;              // a write of this word fails (after the ones before it)
  std::optional<int> loseWritesFrom;           // writes of this word and later ones succeed but never reach the board
  std::optional<int> failReadAt;               // a read of this word fails
  bool moduleIdFails = false;
};

class FakeModule : public Module {
 public:
  FakeModule(FakeLine& line, int node) : line_(line), node_(node) {}
  std::string ModuleName() override {
    line_.log.push_back("ModuleName " + std::to_string(node_));
    return Board().moduleName;
  }
  int16_t ModuleId() override {
    line_.log.push_back("ModuleId " + std::to_string(node_));
    if (line_.moduleIdFails) throw AppError(1231, "Error reading from instrument in device SIM.");
    return Board().moduleId;
  }
  void SetEepData(int16_t index, int32_t value) override {
    line_.log.push_back("EepData " + std::to_string(node_) + "," + std::to_string(index) + "=" + std::to_string(value));
    if (line_.failWriteAt == index) throw AppError(1230, "Error writing to instrument in device SIM.");
    if (line_.loseWritesFrom && index >= *line_.loseWritesFrom) return;
    line_.written[node_][index] = value;
  }
  // The word written (0 when none), sign-extended as the control reads it.
  int32_t EepData(int16_t index) override {
    line_.log.push_back("Read " + std::to_string(node_) + "," + std::to_string(index));
    if (line_.failReadAt == index) throw AppError(1231, "Error reading from instrument in device SIM.");
    const auto& words = line_.written[node_];
    const auto it = words.find(index);
    return it == words.end() ? 0 : static_cast<int16_t>(it->second & 0xFFFF);
  }

 private:
  FakeBoard Board() const {
    auto it = line_.boards.find(node_);
    return it == line_.boards.end() ? FakeBoard{} : it->second;
  }
  FakeLine& line_;
  int node_;
};

class FakeControl : public Control {
 public:
  explicit FakeControl(FakeLine& line) : line_(line) {}
  void Connect(const std::string& devName) override {
    line_.log.push_back("Connect " + devName);
    if (line_.connectError) throw *line_.connectError;
  }
  void Initialize() override { line_.log.push_back("Initialize"); }
  std::shared_ptr<Module> Modules(const std::string& node) override {
    line_.log.push_back("Modules " + node);
    return std::make_shared<FakeModule>(line_, std::stoi(node));
  }

 private:
  FakeLine& line_;
};

using apps::testing::FakeBoxes;
using apps::testing::FakeDevName;

// Records the pointer changes and the plain message boxes, in order.
class FakeUi : public WindowUi {
 public:
  void BusyPointer(bool busy) override { events.push_back(busy ? "busy" : "default"); }
  void Message(const std::string& text, const std::string& title) override {
    events.push_back("message " + text + " | " + title);
  }
  std::vector<std::string> events;
};

// A board image as a module-type-1 board returns it: board code 1, a negative
// gain word and the largest positive word among the rest.
inline calbackup::Words SampleWords() {
  calbackup::Words words {};
  for (int i = 0; i < calbackup::kRecordCount; ++i) words[static_cast<size_t>(i)] = 1000 + i;
  words[0] = 1;
  words[12] = -32768;
  words[16] = -1;
  words[28] = 32767;
  return words;
}

// The backup text of `words`, record by record.
inline std::string BackupText(const calbackup::Words& words) { return *calbackup::FormatBackup(words); }

}  // namespace recover::testing
