/*
 * Implements the device, catalogue and user-interface ports with in-memory fakes that tests steer
 * through public fields and callbacks. One Log is shared by reference among the control, every
 * module it creates and every supply of those modules. Supply, EEPROM, ADC and DAC calls from all
 * of them therefore land in a single ordered list. Dialogs and the event pump answer from queues
 * and hooks that the test fills before acting, and each hook runs synchronously inside the call
 * that triggers it. The Log must outlive every fake built on it, because each fake stores only a
 * reference to it.
 */
#pragma once
// Stand-ins for the control, its module and supply, the catalogue, the boxes
// and the dialogs. The module records every device call in order, so that
// tests can check what reached the board and when.
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_error.h"
#include "frm_main_model.h"
#include "ports.h"

namespace calib::testing {

// Ordered text record of device calls; tests clear `entries` between phases so that they see only
// the calls of one action.
class Log {
 public:
  void Add(std::string entry) { entries.push_back(std::move(entry)); }
  std::vector<std::string> entries;
  // Entries that begin with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : entries) {
      // rfind from position 0 matches only at the start, so the prefix "Dac 1" also matches "Dac
      // 100 ...", meaning any frame whose first code begins with 1.
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    }
    return found;
  }
};

class FakeSupply : public Supply {
 public:
  explicit FakeSupply(Log& log) : log_(log) {}
  std::string ModelName() override { return modelName; }
  int16_t ModelId() override { return modelId; }
  double MaxVoltage() override { return maxVoltage; }
  double MaxCurrent() override { return maxCurrent; }
  void SetVoltage(double v) override { log_.Add("Voltage " + std::to_string(v)); }
  void SetCurrent(double v) override { log_.Add("Current " + std::to_string(v)); }
  // SetOutput and SetLoad both drive the one `output` flag, so tests read it the same way for a
  // supply and for an electronic load.
  void SetOutput(bool on) override { log_.Add(on ? "Output on" : "Output off"); output = on; }
  void SetLoad(bool on) override { log_.Add(on ? "Load on" : "Load off"); output = on; }
  void SetFunmask(int16_t mask) override { log_.Add("Funmask " + std::to_string(mask)); }
  // Counts every status read and returns the `fau` hook's value, or 0 when no hook is set.
  int16_t Fau() override {
    ++fauReads;
    return fau ? fau() : 0;
  }

  // These defaults match catalogue entry 3 (18 V, 3 A), so a fresh supply passes the model's
  // selection checks.
  std::string modelName = "JOX18-3";
  int16_t modelId = 3;
  double maxVoltage = 18, maxCurrent = 3;
  bool output = false;
  int fauReads = 0;
  std::function<int16_t()> fau;

 private:
  Log& log_;
};

class FakeModule : public Module {
 public:
  // Word 0 starts at 1 and the rest at 0; channels 1 and 2 each get their own supply, which shares
  // this module's log.
  explicit FakeModule(Log& log) : log_(log) {
    words.fill(0);
    words[0] = 1;
    for (int c = 1; c <= 2; ++c) supplies[c] = std::make_shared<FakeSupply>(log_);
  }
  std::string ModuleName() override { return moduleName; }
  int16_t ModuleId() override { return moduleId; }
  int32_t EepData(int16_t index) override {
    // A read failure injected for one word index throws the same error code that the ADC failure
    // uses.
    if (failEepRead && index == *failEepRead) throw AppError(1231, "Error reading from instrument in device SIM.");
    return words.at(static_cast<size_t>(index));
  }
  void SetEepData(int16_t index, int32_t value) override {
    log_.Add("EepData " + std::to_string(index) + "=" + std::to_string(value));
    // Keeps only the low 16 bits and sign-extends them, as a 16-bit word would: 36030 is logged as
    // written but stored as 36030 - 65536 = -29506.
    const int32_t low = value & 0xFFFF;
    words.at(static_cast<size_t>(index)) = low >= 0x8000 ? low - 0x10000 : low;
  }
  int32_t Adc(int16_t index) override {
    log_.Add("Adc " + std::to_string(index));
    if (failAdc) throw AppError(1231, "Error reading from instrument in device SIM.");
    // Without a hook, each ADC index reads 100 times the index, so index 3 reads 300.
    return adc ? adc(index) : 100 * index;
  }
  // DAC indices are 1-based (1 to 6) and at() throws outside that range; setting a code is not
  // logged, so only DacIntroduce records a frame.
  void SetDac(int16_t index, int32_t value) override { dac.at(static_cast<size_t>(index - 1)) = value; }
  // Logs all six codes as one "Dac a b c d e f" entry, so a frame appears in the log only when the
  // model introduces it.
  void DacIntroduce() override {
    std::string entry = "Dac";
    for (int32_t v : dac) entry += " " + std::to_string(v);
    log_.Add(entry);
  }
  // The channel is truncated to int, and at() throws for any channel not held in `supplies`.
  std::shared_ptr<Supply> SupplyOf(double channel) override { return supplies.at(static_cast<int>(channel)); }
  FakeSupply& SupplyAt(int c) { return *supplies.at(c); }

  std::string moduleName = "Analog Type 1";
  int16_t moduleId = 1;
  std::array<int32_t, 37> words {};
  std::array<int32_t, 6> dac {};
  std::function<int32_t(int16_t)> adc;
  std::optional<int16_t> failEepRead;
  bool failAdc = false;
  std::map<int, std::shared_ptr<FakeSupply>> supplies;

 private:
  Log& log_;
};

class FakeControl : public Control {
 public:
  explicit FakeControl(Log& log) : log_(log) {}
  int32_t HVisa() override { return session; }
  void Connect(const std::string& devName) override {
    log_.Add("Connect " + devName);
    session = 7;
  }
  void Initialize() override { log_.Add("Initialize"); }
  void Disconnect() override {
    log_.Add("Disconnect");
    session = -1;
  }
  // An unknown node yields a fresh module with an empty name and id 0. That module is not stored,
  // so each such lookup returns a new object.
  std::shared_ptr<Module> Modules(double node) override {
    auto it = modules.find(static_cast<int>(node));
    if (it != modules.end()) return it->second;
    auto empty = std::make_shared<FakeModule>(log_);
    empty->moduleName.clear();
    empty->moduleId = 0;
    return empty;
  }
  // Registers a module at `node`, replacing any earlier one; the returned reference stays valid
  // while `modules` holds the module.
  FakeModule& Add(int node) {
    auto module = std::make_shared<FakeModule>(log_);
    modules[node] = module;
    return *module;
  }

  // -1 means no session; Connect sets it to 7 and Disconnect restores -1.
  int32_t session = -1;
  std::map<int, std::shared_ptr<FakeModule>> modules;

 private:
  Log& log_;
};

class FakeCatalogue : public Catalogue {
 public:
  // Only ids 3 and 20 are present; any other id is absent, which tests use for the unknown-model
  // case.
  FakeCatalogue() {
    TrackRecord jox;  // JOX18-3 of the sample catalogue
    jox.modelInfo = 3664;
    jox.maxV = 18;
    jox.maxA = 3;
    jox.gainV = 30000;
    jox.gainA = 25000;
    jox.ofstOvp = 400;
    jox.gainOvp = 30000;
    tracks[3] = jox;
    TrackRecord load;  // ELK60-30: an electronic load
    load.modelInfo = 514;
    load.maxV = 60;
    load.maxA = 30;
    load.gainV = 30000;
    load.gainA = 30000;
    tracks[20] = load;
  }
  // Returns a copy, so edits made to `tracks` after the lookup do not reach that result.
  std::optional<TrackRecord> TrackFromId(int16_t id) override {
    auto it = tracks.find(id);
    if (it == tracks.end()) return std::nullopt;
    return it->second;
  }
  std::map<int, TrackRecord> tracks;
};

class RecordingBoxes : public MessageBoxes {
 public:
  void ShowErrorBox(int32_t code, const std::string& message) override { errors.push_back({code, message}); }
  void ShowAboutBox(const std::string& folder) override { about.push_back(folder); }
  // Returns the error codes in the order they were shown, without their texts.
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const auto& [code, text] : errors) codes.push_back(code);
    return codes;
  }
  std::vector<std::pair<int32_t, std::string>> errors;
  std::vector<std::string> about;
};

class FixedDevName : public DevNameSource {
 public:
  std::string DevName() override { return name; }
  std::string name = "GPIB0::1::INSTR";
};

// Answers the dialogs from queues (an empty queue: the user cancels).
class ScriptedDialogs : public Dialogs {
 public:
  void Message(const std::string& text, Icon) override { messages.push_back(text); }
  // Records the caption and limits and runs `onMeasure` before the queue is consulted, so the hook
  // sees the call even when it is then cancelled; a queued nullopt is also a cancel.
  std::optional<double> Measure(const std::string& caption, const std::string&, double lower, double upper) override {
    measureCaptions.push_back(caption);
    limits.push_back({lower, upper});
    if (onMeasure) onMeasure();
    if (measures.empty()) return std::nullopt;
    auto v = measures.front();
    measures.pop_front();
    return v;
  }
  std::optional<double> ManualDac(const std::string& caption) override {
    manualCaptions.push_back(caption);
    if (manualDacs.empty()) return std::nullopt;
    auto v = manualDacs.front();
    manualDacs.pop_front();
    return v;
  }
  // Runs `runOvp` synchronously, so the whole OVP dialog completes before RunOvpDialog returns.
  void RunOvpDialog(const std::string& caption) override {
    ovpCaptions.push_back(caption);
    if (runOvp) runOvp();
  }
  void Beep() override { ++beeps; }
  void BusyPointer(bool busy) override { busyNow = busy; }

  std::deque<std::optional<double>> measures;
  std::deque<std::optional<double>> manualDacs;
  std::vector<std::string> messages, measureCaptions, manualCaptions, ovpCaptions;
  std::vector<std::pair<double, double>> limits;
  std::function<void()> onMeasure;
  std::function<void()> runOvp;
  int beeps = 0;
  bool busyNow = false;
};

// The OVP ramp's event pump: counts the rounds and lets a test act in one.
class CountingPump : public EventPump {
 public:
  // The round number passed to `onRound` is 1-based and is counted before the hook runs.
  void ProcessEvents() override {
    ++rounds;
    if (onRound) onRound(rounds);
  }
  int rounds = 0;
  std::function<void(int)> onRound;
};

// The busy indicator: "R" Reset, "U" Run, "S" Stop, in order.
class RecordingIndicator : public BusyIndicator {
 public:
  void Reset() override { calls += "R"; }
  void Run() override { calls += "U"; }
  void Stop() override { calls += "S"; }
  std::string calls;
};

}  // namespace calib::testing
