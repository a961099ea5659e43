/*
 * Keeps the modules grid's cells, its selection and the rows marked unread, and refreshes rows 1
 * to kModuleRows from the slots and from each board's EEPROM. A row stays unread until column 1 is
 * written again by something other than MarkUnread. Finish passes UnreadNodes on, so those nodes
 * are skipped.
 */
#include "modules_grid.h"

#include "eeprom/eeprom.h"

namespace wizard {

void ModulesGrid::Set(int r, int c, std::string text) {
  // Any write to column 1 clears the unread mark; MarkUnread sets it again after its own write.
  if (c == 1) unread_[static_cast<size_t>(r)] = false;
  auto& cell = cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
  if (cell == text) return;
  cell = std::move(text);
  ++revision;
}

void ModulesGrid::MarkUnread(int r) {
  Set(r, 1, kUnreadText);
  unread_[static_cast<size_t>(r)] = true;
}

std::set<int> ModulesGrid::UnreadNodes() const {
  std::set<int> nodes;
  for (int r = 1; r <= kModuleRows; ++r)
    if (unread_[static_cast<size_t>(r)]) nodes.insert(r);
  return nodes;
}

void ModulesGrid::Select(int r, int c) {
  if (row == r && col == c) return;
  row = r;
  col = c;
  ++revision;
}

BoardId ReadBoardId(Control& control, int node) {
  const auto n = static_cast<int16_t>(node);
  BoardId board;
  board.code = control.EepData(n, eeprom::kType);
  // Codes at or above kFirstDigitalCode take the module type from a second EEPROM word; lower
  // codes are the module type itself.
  board.moduleTypeId = board.code >= kFirstDigitalCode ? control.EepData(n, eeprom::kId1) : board.code;
  return board;
}

void UpdateModulesArray(Control& control, Slots* slots, Database& database, ModulesGrid& grid) {
  grid.Select(1, 1);
  for (int node = 1; node <= kModuleRows; ++node) {
    grid.Set(node, 0, std::to_string(node));
    if (!slots) continue;
    try {
      const std::shared_ptr<Slot> slot = slots->Item(node);
      if (!slot->ModuleType()) {
        grid.Set(node, 1, kNoBoardText);
        continue;
      }
      const BoardId board = ReadBoardId(control, node);
      // Code 0 means no board at the node: the slot's module type is cleared so that later pages
      // skip it.
      if (board.code == 0) {
        grid.Set(node, 1, kNoBoardText);
        slot->ReplaceModuleType(0);
        continue;
      }
      // The slot keeps its own module type; only the grid shows the board's.
      if (auto type = database.ModuleTypeFromId(static_cast<int16_t>(board.moduleTypeId))) grid.Set(node, 1, type->name);
    } catch (const AppError&) {
      // The refresh goes on with the next node.
    }
  }
}

}  // namespace wizard
