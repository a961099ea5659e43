/*
 * Fakes of every port the wizard uses, for the tests. FakeControl logs each call as text, throws
 * the errors a test has registered by call prefix, and answers EEPROM reads from a per-node word
 * map; WatchedControl wraps a real control and runs hooks before board reads and writes.
 * FakeDatabase, FakeSlots and FakeSlot share one Shared state, so a test can read back what the
 * code under test wrote into a device's slots. FakePump, FakeDialogs and TickUntilClosed drive the
 * dialog models on the test's own thread, with handlers that act at chosen moments as a user
 * would.
 */
#pragma once
// Fakes of the wizard's ports: a controller that records every call and keeps
// EEPROM words per node, an in-memory database with the slot rules of the
// real one, recording boxes, and dialogs that act as a user would.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_services/testing/fake_boxes.h"
#include "frm_main_model.h"
#include "ports.h"

namespace wizard::testing {

class FakeControl : public Control {
 public:
  void PutSpecial(int16_t value) override {
    log.push_back("Special " + std::to_string(value));
    special = value;
  }
  void Connect(const std::string& devName) override {
    log.push_back("Connect " + devName);
    // The call is logged, then the error thrown before connected is set, so a failed Connect
    // leaves the fake disconnected; a successful one also clears connectionLost.
    if (connectError) throw *connectError;
    connected = true;
    connectionLost = false;
  }
  void Disconnect() override {
    log.push_back("Disconnect");
    connected = false;
  }
  void Initialize() override {
    log.push_back("Initialize");
    Check("Initialize");
  }
  // A fixed non-negative handle while connected, -1 otherwise, as the port describes.
  int32_t HVisa() override { return connected ? 4711 : -1; }
  std::string LegalModelName() override { return model; }
  // Every read is counted, even one that throws; a registered failure fires before onStb, so the
  // hook and the stb value are reached only by reads that succeed.
  int16_t Stb() override {
    ++stbReads;
    Check("Stb");
    if (onStb) onStb();
    return stb;
  }
  void Assign(int16_t node) override {
    log.push_back("Assign " + std::to_string(node));
    Check("Assign");
  }
  void ReleaseNode(int16_t node, int16_t index) override {
    log.push_back("Release " + std::to_string(node) + "," + std::to_string(index));
    Check("Release");
  }
  int32_t EepData(int16_t node, int16_t index) override {
    log.push_back("Read " + std::to_string(node) + "," + std::to_string(index));
    Check("Read " + std::to_string(node) + "," + std::to_string(index));
    auto board = eeprom.find(node);
    // A node without an entry, or a word its board does not hold, reads 0, so a node without a
    // board reports code 0, no board.
    if (board == eeprom.end()) return 0;
    auto word = board->second.find(index);
    return word == board->second.end() ? 0 : word->second;
  }
  void SetEepData(int16_t node, int16_t index, int32_t value) override {
    log.push_back("Write " + std::to_string(node) + "," + std::to_string(index) + "=" + std::to_string(value));
    Check("Write " + std::to_string(node) + "," + std::to_string(index));
    // The write is logged even for a node without a board, but only a board present in eeprom
    // stores the value.
    if (eeprom.count(node)) eeprom[node][index] = value;
  }
  void QueryIdentity() override {
    log.push_back("Identify");
    Check("Identify");
  }
  bool ConnectionLost() override { return connectionLost; }

  // Writes of the log, as "index=value", for one node.
  std::vector<std::string> WritesTo(int node) const {
    std::vector<std::string> writes;
    // The trailing comma keeps node 1 from also matching the writes of nodes 10-16.
    const std::string prefix = "Write " + std::to_string(node) + ",";
    for (const auto& entry : log)
      if (entry.starts_with(prefix)) writes.push_back(entry.substr(prefix.size()));
    return writes;
  }

  std::vector<std::string> log;
  std::map<int, std::map<int, int32_t>> eeprom;  // boards present, by node
  std::map<std::string, AppError> failures;       // call text (or prefix "Write 3") -> error
  std::optional<AppError> connectError;
  std::string model = "RMC7330";
  int16_t stb = 0;
  int stbReads = 0;
  std::function<void()> onStb;
  std::function<void(const std::string& call)> onCall;  // before each call that may fail
  int16_t special = 0;
  bool connected = false;
  bool connectionLost = false;  // what ErrVisa says after the last failure

 private:
  void Check(const std::string& call) {
    if (onCall) onCall(call);
    // failures is ordered by key and the first matching prefix throws; "Read 1," hits node 1 only,
    // while "Read 1" would also hit nodes 10-16.
    for (const auto& [prefix, error] : failures)
      if (call.starts_with(prefix)) throw error;
  }
};

// The real control, with hooks that run on the wizard's thread just before
// each board read (EepData get) and, when given, each board write (EepData
// put) goes to the controller, and a flag that is set while a board read is
// under way.
class WatchedControl : public Control {
 public:
  using Hook = std::function<void(int16_t node, int16_t index)>;
  // beforeRead and reading are held by reference, so both must outlive the wrapper; beforeWrite
  // may be null or point at an empty function.
  WatchedControl(std::unique_ptr<Control> control, const Hook& beforeRead, std::atomic<bool>& reading,
                 const Hook* beforeWrite = nullptr)
      : c_(std::move(control)), beforeRead_(beforeRead), reading_(reading), beforeWrite_(beforeWrite) {}
  void PutSpecial(int16_t value) override { c_->PutSpecial(value); }
  void Connect(const std::string& devName) override {
    // The resource is recorded before the call, so a Connect that throws is still listed.
    if (connects) connects->push_back(devName);
    c_->Connect(devName);
  }
  void Disconnect() override { c_->Disconnect(); }
  void Initialize() override { c_->Initialize(); }
  int32_t HVisa() override { return c_->HVisa(); }
  std::string LegalModelName() override { return c_->LegalModelName(); }
  int16_t Stb() override { return c_->Stb(); }
  void Assign(int16_t node) override { c_->Assign(node); }
  void ReleaseNode(int16_t node, int16_t index) override { c_->ReleaseNode(node, index); }
  int32_t EepData(int16_t node, int16_t index) override {
    // The hook runs before the flag is raised, so it sees the flag false for the read it precedes.
    if (beforeRead_) beforeRead_(node, index);
    reading_ = true;
    // The guard lowers the flag when the read returns or throws, so a failing read never leaves it
    // set.
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag = false; }
    } done{reading_};
    return c_->EepData(node, index);
  }
  void SetEepData(int16_t node, int16_t index, int32_t value) override {
    if (beforeWrite_ && *beforeWrite_) (*beforeWrite_)(node, index);
    c_->SetEepData(node, index, value);
  }
  void QueryIdentity() override { c_->QueryIdentity(); }
  bool ConnectionLost() override { return c_->ConnectionLost(); }

  std::vector<std::string>* connects = nullptr;  // the resource of each Connect, when set

 private:
  std::unique_ptr<Control> c_;
  const Hook& beforeRead_;
  std::atomic<bool>& reading_;
  const Hook* beforeWrite_;
};

// The sample catalogue's kinds of module type and track.
inline std::map<int, ModuleTypeRecord> SampleModuleTypes() {
  // Fields are name, id, channel count and whether the type lists its own tracks; 548 is the only
  // entry both at or above 500 and listing its own tracks, so it is the one whose channels a slot
  // fills by itself.
  return {{1, {"Analog Type 1", 1, 2, false}},   {2, {"Analog Type 2", 2, 2, false}},
          {5, {"Analog Type 5", 5, 2, false}},   {7, {"Analog Single", 7, 1, false}},
          {17, {"Digital D17", 17, 2, true}},    {500, {"Board 500", 500, 2, false}},
          {501, {"Board 501", 501, 2, false}},   {548, {"Lon Quad 548", 548, 4, true}}};
}

inline TrackRecord Track(std::string name, int16_t id, int32_t info, double maxV, double limitV, int16_t fmtV,
                         int16_t gainV, double maxA, double limitA, int16_t fmtA, int16_t gainA) {
  return {std::move(name), id, info, maxV, limitV, fmtV, gainV, maxA, limitA, fmtA, gainA};
}

inline std::map<int, TrackRecord> SampleTracks() {
  return {{3, Track("JOX18-3", 3, 3664, 18.0, 18.9, 3, 30000, 3.0, 3.15, 2, 25000)},
          {4, Track("JOX36-1.5", 4, 2704, 36.0, 37.8, 3, 30000, 1.5, 1.575, 2, 25000)},
          {12, Track("PVA35-1.5", 12, 288, 35.0, 36.75, 3, 28000, 1.5, 1.575, 2, 20000)},
          {13, Track("PVA70-0.7", 13, 224, 70.0, 73.5, 3, 28000, 0.7, 0.735, 2, 20000)},
          {20, Track("ELK60-30", 20, 514, 60.0, 63.0, 3, 30000, 30.0, 31.5, 3, 30000)},
          {548, Track("LNX48-2", 548, 1536, 48.0, 50.4, 3, 30000, 2.0, 2.1, 2, 25000)},
          {999, Track("Special Order", 999, 0, 1.0, 1.0, 9, 30000, 1.0, 1.0, 9, 25000)}};
}

class FakeSlot : public Slot {
 public:
  FakeSlot(const std::map<int, ModuleTypeRecord>& types, const std::map<int, TrackRecord>& tracks)
      : types_(types), tracks_(tracks) {}

  std::optional<ModuleTypeRecord> ModuleType() override { return type; }
  std::optional<TrackRecord> Track(int channel) override {
    if (failTrackRead) throw AppError(5, "Invalid procedure call or argument");
    return channels[static_cast<size_t>(channel - 1)];
  }
  std::optional<ModuleTypeRecord> ReplaceModuleType(int16_t id) override {
    // Any replacement first empties all four channels; an id the catalogue lacks leaves the slot
    // without a type.
    channels = {};
    auto it = types_.find(id);
    type = it == types_.end() ? std::nullopt : std::optional(it->second);
    // A Lon-based type with its own tracks fills each of its channels, four at most, with the
    // track of the same id: type 548 gives four LNX48-2 channels.
    if (type && type->id >= kFirstLonId && type->hasOwnTracks)
      for (size_t k = 0; k < static_cast<size_t>(type->numChannel) && k < 4; ++k) channels[k] = tracks_.at(type->id);
    return type;
  }
  std::optional<TrackRecord> ReplaceTrack(int channel, int16_t trackId) override {
    // The checks run in this order, so a bad channel is reported before a missing module: channel
    // 5 on an empty slot gives 5, not 4806.
    if (channel < 1 || channel > 4 || trackId < 0) throw AppError(5, "Invalid procedure call or argument");
    if (!type) throw AppError(4806, "There is no Module in the Slot.");
    if (type->id >= kFirstLonId) throw AppError(4805, "Cannot modify assigned tracks.  The module is Lon-based.");
    // Example: track 520 is refused with 4804, while 999 passes and sets the special-order track.
    if (trackId >= kFirstLonId && trackId != kSpecialOrderTrackId)
      throw AppError(4804, "Cannot assign Lon-based track that has ID=500 or greater (except 999).");
    auto it = tracks_.find(trackId);
    auto& entry = channels[static_cast<size_t>(channel - 1)];
    // Track 0, or an id missing from the catalogue, empties the channel and returns nothing.
    entry = trackId > 0 && it != tracks_.end() ? std::optional(it->second) : std::nullopt;
    return entry;
  }

  // Sets the slot as a test needs it.
  void Configure(int moduleType, std::vector<int> trackIds = {}) {
    // The channels are set directly after ReplaceModuleType, so Configure bypasses ReplaceTrack's
    // refusals; a 0 in trackIds means an empty channel.
    ReplaceModuleType(static_cast<int16_t>(moduleType));
    for (size_t k = 0; k < trackIds.size(); ++k)
      channels[k] = trackIds[k] ? std::optional(tracks_.at(trackIds[k])) : std::nullopt;
  }
  std::vector<int> TrackIds() const {
    std::vector<int> ids;
    for (const auto& c : channels) ids.push_back(c ? c->id : 0);
    return ids;
  }

  std::optional<ModuleTypeRecord> type;
  std::array<std::optional<TrackRecord>, 4> channels{};
  bool failTrackRead = false;

 private:
  const std::map<int, ModuleTypeRecord>& types_;
  const std::map<int, TrackRecord>& tracks_;
};

class FakeSlots : public Slots {
 public:
  explicit FakeSlots(std::vector<std::shared_ptr<FakeSlot>> items) : slots_(std::move(items)) {}
  int32_t Count() override { return static_cast<int32_t>(slots_.size()); }
  std::shared_ptr<Slot> Item(int node) override {
    // Nodes are 1-based; the pointers are those the database holds, so a change made through Item
    // shows in Shared.devices.
    if (node < 1 || node > Count()) throw AppError(5, "Invalid procedure call or argument");
    return slots_[static_cast<size_t>(node - 1)];
  }

 private:
  std::vector<std::shared_ptr<FakeSlot>> slots_;
};

// The database: one device list whose slots live as long as the fake.
class FakeDatabase : public Database {
 public:
  struct Shared {
    std::map<int, ModuleTypeRecord> types = SampleModuleTypes();
    std::map<int, TrackRecord> tracks = SampleTracks();
    std::map<std::string, std::vector<std::shared_ptr<FakeSlot>>> devices;
    std::vector<std::string> log;
    std::optional<AppError> saveError;
    int saves = 0;

    FakeSlot& SlotOf(const std::string& device, int node) { return *devices.at(device).at(static_cast<size_t>(node - 1)); }
  };

  explicit FakeDatabase(Shared& shared) : s_(shared) {}

  void LoadDevices() override { s_.log.push_back("Load"); }
  void AddDevice(const std::string& name) override {
    s_.log.push_back("Add " + name);
    // An empty name or a device already listed is logged but changes nothing, so its slots keep
    // their contents; a new device gets 32 empty slots.
    if (name.empty() || s_.devices.count(name)) return;
    auto& items = s_.devices[name];
    for (int i = 0; i < 32; ++i) items.push_back(std::make_shared<FakeSlot>(s_.types, s_.tracks));
  }
  std::unique_ptr<Slots> DeviceSlots(const std::string& name) override {
    auto it = s_.devices.find(name);
    // Each call wraps the same slot pointers in a new collection.
    if (it == s_.devices.end()) throw apps::ObjectNotSet();
    return std::make_unique<FakeSlots>(it->second);
  }
  void SaveDevices() override {
    // The save is logged before a configured error is thrown, and saves counts only the saves that
    // went through.
    s_.log.push_back("Save");
    if (s_.saveError) throw *s_.saveError;
    ++s_.saves;
  }
  std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) override {
    auto it = s_.types.find(id);
    if (it == s_.types.end()) return std::nullopt;
    return it->second;
  }
  std::vector<SeriesRecord> SeriesTypes() override {
    // A fixed list of three series built with at, so it needs tracks 3, 4, 12, 13 and 999 in the
    // shared map.
    return {{"JOX Series", {s_.tracks.at(3), s_.tracks.at(4)}},
            {"PVA Series", {s_.tracks.at(12), s_.tracks.at(13)}},
            {"Special Order", {s_.tracks.at(999)}}};
  }

 private:
  Shared& s_;
};

using apps::testing::FakeBoxes;

class FakeDevName : public DevNameStore {
 public:
  std::string DevName() override { return name; }
  void SetDevName(const std::string& value) override { name = value; }
  std::string name = "SIM0::GPIB::INSTR";
};

class FakeTimeout : public SessionTimeout {
 public:
  explicit FakeTimeout(std::vector<std::string>& log) : log_(log) {}
  // Each Set is logged with its milliseconds and becomes current; the session argument is not
  // looked at.
  void Set(int32_t, uint32_t ms) override {
    log_.push_back("Timeout " + std::to_string(ms));
    current = ms;
  }
  uint32_t current = 10000;  // the session's time-out now

 private:
  std::vector<std::string>& log_;
};

class FakePump : public EventPump {
 public:
  void DoEvents() override {
    // calls counts DoEvents only and action receives that count, so a test can act, such as
    // Cancel, at a chosen call; DoInput runs input without counting.
    ++calls;
    if (action) action(calls);
  }
  void DoInput() override {
    if (input) input();
  }
  void ShowState() override {}
  int calls = 0;
  std::function<void(int call)> action;
  std::function<void()> input;
};

class FakeBeeper : public Beeper {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

// Dialogs that run their models as a user would: each handler decides what
// the user does in the dialog.
class FakeDialogs : public Dialogs {
 public:
  // With no handler the options dialog returns false.
  bool ShowOptions() override { return options ? options() : false; }
  // Kind and caption are recorded before the handler runs, so the wait is listed even when the
  // handler throws.
  void ShowWait(WaitDialog& dialog) override {
    waits.push_back({dialog.GetKind(), dialog.Caption()});
    if (wait) wait(dialog);
  }
  void ShowNodeSearch(NodeSearch& dialog) override {
    // Activate runs to its end inside this call; running lets a pump or control hook reach the
    // dialog meanwhile, for example to Cancel it.
    running = &dialog;
    dialog.Activate();
    searchProgress = dialog.Progress();
    // The search counts as closed only when it finished and would accept an unload, that is, Tag
    // is UNLOAD.
    searchClosed = dialog.Closed() && dialog.QueryUnload();
    running = nullptr;
  }
  void ShowSelectModel(SelectModelDialog& dialog) override {
    if (selectModel) selectModel(dialog);
  }
  void ShowSupInfo(SupInfoDialog& dialog) override {
    if (supInfo) supInfo(dialog);
  }

  std::function<bool()> options;
  std::function<void(WaitDialog&)> wait;
  std::function<void(SelectModelDialog&)> selectModel;
  std::function<void(SupInfoDialog&)> supInfo;
  std::vector<std::pair<WaitDialog::Kind, std::string>> waits;
  int searchProgress = -1;
  bool searchClosed = false;
  NodeSearch* running = nullptr;  // the search dialog while it is shown
};

// Ticks a wait dialog until it closes, at most `ticks` times.
inline void TickUntilClosed(WaitDialog& dialog, int ticks = 20) {
  // The cap stops the loop for a dialog whose status bit never comes; after the last tick the
  // dialog simply stays open.
  for (int i = 0; i < ticks && !dialog.Closed(); ++i) dialog.Tick();
}

}  // namespace wizard::testing
