#include "node_search.h"

#include "eeprom/eeprom.h"

namespace wizard {
namespace {

// A read failed and the identity exchange after it failed too: the line
// itself has stopped answering.
struct LineDead {
  AppError error;
};

}  // namespace

// The session's short time-out while one node's words are read, the usual one
// again afterwards (also when the search ends there).
class NodeSearch::ShortTimeout {
 public:
  explicit ShortTimeout(Services& s) : s_(s), session_(s.control.HVisa()) {
    s_.timeout.Set(session_, kBoardReadTimeoutMs);
  }
  ~ShortTimeout() { s_.timeout.Set(session_, kUsualTimeoutMs); }
  ShortTimeout(const ShortTimeout&) = delete;
  ShortTimeout& operator=(const ShortTimeout&) = delete;

 private:
  Services& s_;
  int32_t session_;
};

void NodeSearch::Load() {
  tag_.clear();
  progress_ = 0;
  started_ = closed_ = false;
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
  tag_ = "UNLOAD";
  closed_ = true;
}

std::optional<int32_t> NodeSearch::ReadWord(int node, int16_t index) {
  try {
    return s_.control.EepData(static_cast<int16_t>(node), index);
  } catch (const AppError&) {
    // The node or the line: the identity exchange tells, before the status
    // polling of the event loop makes an exchange on a line that may be dead.
    s_.pump.DoInput();
    if (Cancelled()) return std::nullopt;
    try {
      s_.control.QueryIdentity();
    } catch (const AppError& e) {
      throw LineDead{e};
    }
    return std::nullopt;
  }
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
  std::optional<ShortTimeout> shortTimeout;
  std::optional<int32_t> code;
  if (slot) {
    shortTimeout.emplace(s_);
    code = ReadWord(node, eeprom::kType);
  }
  if (Pump()) return false;
  s_.grid.Set(node, 0, std::to_string(node));
  // No value read for another node ever counts for this one, and a node read
  // in part is not recorded: a channel cleared in its slot would be written at Finish.
  if (code) {
    if (const std::optional<Board> board = ReadBoard(node, *code)) Record(node, *slot, *board);
  }
  shortTimeout.reset();
  progress_ = node;
  return !Pump();
}

std::optional<NodeSearch::Board> NodeSearch::ReadBoard(int node, int32_t code) {
  Board board;
  board.code = board.moduleTypeId = code;
  if (code == 0) return board;
  if (code >= kFirstDigitalCode) {
    const std::optional<int32_t> id = ReadWord(node, eeprom::kId1);
    if (!id || Pump()) return std::nullopt;
    board.moduleTypeId = *id;
  }
  try {
    board.type = s_.database.ModuleTypeFromId(static_cast<int16_t>(board.moduleTypeId));
  } catch (const AppError&) {
    return std::nullopt;
  }
  // Only analogue boards name their channels' models in their words.
  if (!board.type || board.moduleTypeId >= kFirstDigitalCode) return board;
  for (int channel = 1; channel <= board.type->numChannel; ++channel) {
    const std::optional<int32_t> trackId = ReadWord(node, static_cast<int16_t>(channel));
    if (!trackId || Pump()) return std::nullopt;
    board.trackIds.push_back(*trackId);
  }
  return board;
}

void NodeSearch::Record(int node, Slot& slot, const Board& board) {
  try {
    if (board.code == 0) {
      s_.grid.Set(node, 1, kNoBoardText);
      slot.ReplaceModuleType(0);
      return;
    }
    if (!board.type) return;
    s_.grid.Set(node, 1, board.type->name);
    slot.ReplaceModuleType(static_cast<int16_t>(board.moduleTypeId));
    for (size_t k = 0; k < board.trackIds.size(); ++k) {
      try {
        slot.ReplaceTrack(static_cast<int>(k) + 1, static_cast<int16_t>(board.trackIds[k]));
      } catch (const AppError&) {
        // Lon-based tracks and the like are refused by the database; the search goes on.
      }
    }
  } catch (const AppError&) {
    // The search goes on with the next node.
  }
}

}  // namespace wizard
