#include "node_search.h"

#include "eeprom/eeprom.h"

namespace wizard {
namespace {

// The read after a failed one failed too: the controller has stopped answering.
struct LineDead {
  AppError error;
};

}  // namespace

void NodeSearch::Load() {
  tag_.clear();
  progress_ = 0;
  started_ = closed_ = lineFailed_ = false;
}

bool NodeSearch::Pump() {
  // Each board read and each status poll of the control may hold the thread
  // for a time-out. Input is served before and after the loop's timers, so a
  // Cancel that came during either is seen before another exchange starts.
  s_.pump.DoInput();
  if (Cancelled()) return true;
  s_.pump.DoEvents();
  s_.pump.DoInput();
  return Cancelled();
}

void NodeSearch::Finish() {
  if (lineFailed_) s_.timeout.Set(s_.control.HVisa(), kUsualTimeoutMs);
  tag_ = "UNLOAD";
  closed_ = true;
}

int32_t NodeSearch::ReadWord(int node, int16_t index) {
  const int32_t session = s_.control.HVisa();
  // After a failed read the session is still on the short time-out.
  const bool shortRead = index == eeprom::kType || lineFailed_;
  if (shortRead && !lineFailed_) s_.timeout.Set(session, kBoardReadTimeoutMs);
  int32_t word = 0;
  try {
    word = s_.control.EepData(static_cast<int16_t>(node), index);
  } catch (const AppError& e) {
    if (lineFailed_) throw LineDead{e};
    // The session keeps the short time-out until the line answers again, so
    // that the control's status polling between the steps waits no longer
    // than the next read on a line that may have died.
    lineFailed_ = true;
    throw;
  }
  if (shortRead) s_.timeout.Set(session, kUsualTimeoutMs);
  lineFailed_ = false;
  return word;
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
  try {
    for (int node = 1; node <= kModuleRows; ++node) {
      if (!SearchNode(node)) break;
    }
  } catch (const LineDead& dead) {
    s_.boxes.ShowErrorBox(dead.error.Number(), dead.error.Description());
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
      code = ReadWord(node, eeprom::kType);
    } catch (const AppError&) {
    }
  }
  if (Pump()) return false;
  s_.grid.Set(node, 0, std::to_string(node));
  try {
    if (code && *code != 0) {
      int32_t value = *code;
      if (value >= kFirstDigitalCode) {
        value = ReadWord(node, eeprom::kId1);
        if (Pump()) return false;
      }
      if (auto type = s_.database.ModuleTypeFromId(static_cast<int16_t>(value))) {
        s_.grid.Set(node, 1, type->name);
        slot->ReplaceModuleType(static_cast<int16_t>(value));
        if (value < kFirstDigitalCode) {
          for (int channel = 1; channel <= type->numChannel; ++channel) {
            int32_t trackId = 0;
            try {
              trackId = ReadWord(node, static_cast<int16_t>(channel));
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
