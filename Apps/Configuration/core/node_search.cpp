#include "node_search.h"

#include "eeprom/eeprom.h"

namespace wizard {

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
    // Every node's code is read, board or not, so that read waits only the
    // short time-out; the words of a board that answered keep the usual one.
    std::optional<ShortTimeout> boardCode;
    if (index == eeprom::kType) boardCode.emplace(s_.control, s_.timeout);
    return s_.control.EepData(static_cast<int16_t>(node), index);
  } catch (const AppError&) {
    // The node or the line: the identity exchange tells, before the status
    // polling of the event loop makes an exchange on a line that may be dead.
    s_.pump.DoInput();
    if (Cancelled()) return std::nullopt;
    RequireLineAnswers(s_.control, s_.timeout);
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
  } catch (const LineGone& gone) {
    s_.boxes.ShowErrorBox(gone.error.Number(), gone.error.Description());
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
  std::optional<int32_t> code;
  if (slot) code = ReadWord(node, eeprom::kType);
  if (Pump()) return false;
  s_.grid.Set(node, 0, std::to_string(node));
  // No value read for another node ever counts for this one, and a node read
  // in part is not recorded: a channel cleared in its slot would be written at Finish.
  std::optional<Board> board;
  if (code) board = ReadBoard(node, *code);
  if (board) {
    Record(node, *slot, *board);
  } else if (slot && !Cancelled()) {
    s_.grid.MarkUnread(node);
  }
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
    return board;  // as a module type the catalogue does not know: row and slot stay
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
