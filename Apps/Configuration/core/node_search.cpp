#include "node_search.h"

#include "eeprom/eeprom.h"

namespace wizard {
namespace {

// Sets the control session's time-out for one read and puts the usual value
// back however the read ends.
class ShortTimeout {
 public:
  ShortTimeout(SessionTimeout& timeout, int32_t session) : timeout_(timeout), session_(session) {
    timeout_.Set(session_, NodeSearch::kBoardReadTimeoutMs);
  }
  ~ShortTimeout() { timeout_.Set(session_, NodeSearch::kUsualTimeoutMs); }
  ShortTimeout(const ShortTimeout&) = delete;
  ShortTimeout& operator=(const ShortTimeout&) = delete;

 private:
  SessionTimeout& timeout_;
  int32_t session_;
};

}  // namespace

void NodeSearch::Load() {
  tag_.clear();
  progress_ = 0;
  started_ = closed_ = false;
}

bool NodeSearch::Pump() {
  s_.pump.DoEvents();
  return Cancelled();
}

void NodeSearch::Finish() {
  tag_ = "UNLOAD";
  closed_ = true;
}

int32_t NodeSearch::ReadWord0(int node) {
  ShortTimeout shortTimeout(s_.timeout, s_.control.HVisa());
  return s_.control.EepData(static_cast<int16_t>(node), eeprom::kType);
}

void NodeSearch::Activate() {
  if (started_) return;
  started_ = true;
  s_.grid.Select(1, 1);
  // The first node's steps before its board read report a failure and end the search.
  try {
    if (Pump()) return Finish();
    if (!s_.deviceSlots) throw apps::ObjectNotSet();
    s_.deviceSlots->Item(1);
  } catch (const AppError& e) {
    s_.beeper.Beep();
    s_.boxes.ShowErrorBox(e.Number(), e.Description());
    return Finish();
  }
  for (int node = 1; node <= kModuleRows; ++node) {
    if (!SearchNode(node)) break;
  }
  Finish();
}

bool NodeSearch::SearchNode(int node) {
  if (node > 1 && Pump()) return false;
  std::shared_ptr<Slot> slot;
  try {
    slot = s_.deviceSlots->Item(node);
  } catch (const AppError&) {
    // Without its slot the node is left as it was.
  }
  // A failed read leaves the node's row and slot as they were: no value read
  // for another node ever counts for this one.
  std::optional<int32_t> code;
  if (slot) {
    try {
      code = ReadWord0(node);
    } catch (const AppError&) {
    }
  }
  if (Pump()) return false;
  s_.grid.Set(node, 0, std::to_string(node));
  try {
    if (code && *code != 0) {
      int32_t value = *code;
      if (value >= kFirstDigitalCode) {
        value = s_.control.EepData(static_cast<int16_t>(node), eeprom::kId1);
        if (Pump()) return false;
      }
      if (auto type = s_.database.ModuleTypeFromId(static_cast<int16_t>(value))) {
        s_.grid.Set(node, 1, type->name);
        slot->ReplaceModuleType(static_cast<int16_t>(value));
        if (value < kFirstDigitalCode) {
          for (int channel = 1; channel <= type->numChannel; ++channel) {
            int32_t trackId = 0;
            try {
              trackId = s_.control.EepData(static_cast<int16_t>(node), static_cast<int16_t>(channel));
            } catch (const AppError&) {
              if (Pump()) break;
              continue;  // this channel's model stays unknown
            }
            if (Pump()) break;
            try {
              slot->ReplaceTrack(channel, static_cast<int16_t>(trackId));
            } catch (const AppError&) {
              // Lon-based tracks and the like are refused by the database; the search goes on.
            }
          }
        }
      }
    } else if (code) {
      s_.grid.Set(node, 1, kNoBoardText);
      slot->ReplaceModuleType(0);
    }
  } catch (const AppError&) {
    // Later failures are ignored; the search goes on with the next step.
  }
  progress_ = node;
  return !Pump();
}

}  // namespace wizard
