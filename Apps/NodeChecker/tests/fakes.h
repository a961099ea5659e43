#pragma once
// Fakes of the node checker's ports: a controller line with simulated time
// (replies arrive after a latency and are read in order, so a late reply can
// be left on the line), a small catalogue, recording boxes and an event pump
// that can act in the middle of a scan.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_error.h"
#include "app_services/testing/fake_boxes.h"
#include "instrument_state/line_sync.h"
#include "ports.h"
#include "window_state.h"

namespace nodechecker::testing {

// One board as the fake controller answers for it.
struct FakeBoard {
  FakeBoard(std::string reply = "00", std::map<int, int32_t> words = {}, int latencyMs = 5)
      : boardReply(std::move(reply)), eeprom(std::move(words)), boardLatencyMs(latencyMs) {}

  std::string boardReply;         // reply to "[BOARD? n" without line end, e.g. "21" or "ERR 16"
  std::map<int, int32_t> eeprom;  // EepData words
  int boardLatencyMs;             // time until the board reply is on the line
};

// The control with a serial-like line: SetString queues the reply of a query,
// GetString takes the oldest reply if it arrives within the session time-out
// and otherwise fails with 1231 after the time-out has passed. Like the
// control, it catches up with the line before the command that follows a
// failed read ("*IDN?" and its answer, logged as "CatchUp").
class FakeControl : public Control {
 public:
  struct Shared {
    std::map<int, FakeBoard> boards;
    std::vector<std::string> log;             // every call, e.g. "SetString [BOARD? 1", "GetString", "EepData 5,1"
    std::map<std::pair<int, int>, AppError> eepromFailures;  // (node, index) -> error
    std::optional<AppError> connectError;
    int64_t nowMs = 0;                         // simulated time
    uint32_t timeoutMs = 10000;                // the session's VISA time-out
    int16_t special = 0;
    bool connected = false;
    int disconnects = 0;
    std::function<void()> onGetString;          // runs before each GetString
    bool answersIdentity = true;                // false: the controller has stopped answering
  };

  explicit FakeControl(Shared& shared) : s_(shared) {}

  void PutSpecial(int16_t value) override { s_.special = value; }
  void Connect(const std::string& devName) override {
    s_.log.push_back("Connect " + devName);
    if (s_.connectError) throw *s_.connectError;
    s_.connected = true;
    line_.clear();
  }
  void Initialize() override { s_.log.push_back("Initialize"); }
  void Disconnect() override {
    ++s_.disconnects;
    s_.connected = false;
  }
  int32_t HVisa() override { return s_.connected ? kSession : -1; }
  void SetString(const std::string& text) override {
    s_.log.push_back("SetString " + text);
    if (!s_.connected) throw AppError(1232, "Instrument not initialized in device .");
    CatchUp();
    Send(text);
  }
  std::string GetString() override {
    s_.log.push_back("GetString");
    if (s_.onGetString) s_.onGetString();
    if (!s_.connected) throw AppError(1232, "Instrument not initialized in device .");
    return TakeReply();
  }
  int32_t EepData(int16_t node, int16_t index) override {
    s_.log.push_back("EepData " + std::to_string(node) + "," + std::to_string(index));
    if (!s_.connected) throw AppError(1232, "Instrument not initialized in device .");
    CatchUp();
    if (auto failure = s_.eepromFailures.find({node, index}); failure != s_.eepromFailures.end()) throw failure->second;
    auto it = s_.boards.find(node);
    if (it == s_.boards.end()) return 0;
    auto word = it->second.eeprom.find(index);
    return word == it->second.eeprom.end() ? 0 : word->second;
  }

  static constexpr int32_t kSession = 4711;

 private:
  void Send(const std::string& text) {
    if (text.starts_with("[BOARD? ")) {
      const int node = std::stoi(text.substr(8));
      auto it = s_.boards.find(node);
      const FakeBoard board = it == s_.boards.end() ? FakeBoard() : it->second;
      line_.push_back({board.boardReply + "\n", s_.nowMs + board.boardLatencyMs});
    } else if (text == "*IDN?" && s_.answersIdentity) {
      line_.push_back({"VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n", s_.nowMs + 5});
    }
  }
  std::string TakeReply() {
    if (line_.empty() || line_.front().second > s_.nowMs + s_.timeoutMs) {
      s_.nowMs += s_.timeoutMs;
      outOfStep_ = true;
      throw AppError(1231, "Error reading from instrument in device SIM.");
    }
    auto [text, at] = line_.front();
    line_.pop_front();
    s_.nowMs = std::max(s_.nowMs, at);
    return text;
  }
  // One fresh identity query, read up to an identity reply.
  void CatchUp() {
    if (!outOfStep_) return;
    s_.log.push_back("CatchUp *IDN?");
    Send("*IDN?");
    for (int stale = 0; stale < 16; ++stale) {
      if (instrument::IsControllerIdentity(TakeReply())) {
        outOfStep_ = false;
        return;
      }
    }
  }

  bool outOfStep_ = false;
  Shared& s_;
  std::deque<std::pair<std::string, int64_t>> line_;
};

class FakeTimeout : public SessionTimeout {
 public:
  explicit FakeTimeout(FakeControl::Shared& shared) : s_(shared) {}
  void Set(int32_t session, uint32_t ms) override {
    s_.log.push_back("Timeout " + std::to_string(ms));
    if (session == FakeControl::kSession) s_.timeoutMs = ms;
  }

 private:
  FakeControl::Shared& s_;
};

// A catalogue like the sample ZELDRV.LOG.
class FakeCatalogue : public Catalogue {
 public:
  FakeCatalogue() {
    types[1] = {"Analog Type 1", 2, {}};
    types[2] = {"Analog Type 2", 2, {}};
    types[5] = {"Analog Type 5", 2, {}};
    types[17] = {"Digital D17", 2, {"DGX20-10", "DGX20-10"}};
    types[33] = {"Digital D33", 4, {"DGX35-5", "DGX35-5", "DGX35-5", "DGX35-5"}};
    types[35] = {"Digital D35", 3, {"DGX150-1", "DGX150-1", "DGX150-1"}};
    types[40] = {"Wide Board Five", 5, {"W1", "W2", "W3", "W4", "W5"}};
    types[548] = {"Lon Quad 548", 4, {"LNX48-2", "LNX48-2", "LNX48-2", "LNX48-2"}};
    types[600] = {"Board Type With A Long Name", 1, {"L1"}};
    tracks = {{3, "JOX18-3"}, {4, "JOX36-1.5"}, {5, "JOX60-1"}, {6, "JOX18-3N"}, {12, "PVA35-1.5"}, {20, "ELK60-30"}};
  }
  std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) override {
    ++moduleTypeLookups;
    auto it = types.find(id);
    if (it == types.end() || id == 0) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> TrackNameFromId(int16_t id) override {
    trackLookups.push_back(id);
    auto it = tracks.find(id);
    if (it == tracks.end()) return std::nullopt;
    return it->second;
  }

  std::map<int, ModuleTypeRecord> types;
  std::map<int, std::string> tracks;
  int moduleTypeLookups = 0;
  std::vector<int16_t> trackLookups;
};

using apps::testing::FakeBoxes;
using apps::testing::FakeDevName;

// Counts DoEvents calls and runs an optional action at each (the user acting
// while the scan lets the event loop run).
class FakePump : public EventPump {
 public:
  void DoEvents() override {
    ++calls;
    if (action) action(calls);
  }
  void ShowState() override { ++shows; }
  int shows = 0;
  int calls = 0;
  std::function<void(int call)> action;
};

}  // namespace nodechecker::testing
