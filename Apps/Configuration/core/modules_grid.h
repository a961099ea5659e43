#pragma once
// Page 1's grid grdModulesArray: which board answers at node addresses 1-16,
// and the refresh (frmMain.UpdateModulesArray) that keeps the open device's
// slots in line with the boards.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "ports.h"

namespace wizard {

inline constexpr const char* kNoBoardText = "NONE";
// A node whose reads went unanswered while the line answered: nothing is
// known of its board.
inline constexpr const char* kUnreadText = "NOT READ";

struct ModulesGrid {
  static constexpr int kColumns = 2;
  // Row 0 is the header; row n shows node n.
  std::array<std::array<std::string, kColumns>, kModuleRows + 1> cells{
      {{"Node Address", "Board Type"}}};
  int row = 1;
  int col = 1;
  uint64_t revision = 0;  // counts changes, so a view redraws only when needed

  void Set(int r, int c, std::string text);
  void Select(int r, int c);
  // Shows node r as unread, until its board type is shown again (Set of column 1).
  void MarkUnread(int r);
  // The nodes shown as unread: nothing is known of their boards.
  std::set<int> UnreadNodes() const;

 private:
  std::array<bool, kModuleRows + 1> unread_{};
};

// Board codes of 16 and above are digital boards, whose module type is in word 1.
inline constexpr int32_t kFirstDigitalCode = 16;

// What a board reports: its code (word 0; 0 no board) and its module type
// identifier (word 0, or word 1 when word 0 is 16 or more). A failed read throws.
struct BoardId {
  int32_t code = 0;
  int32_t moduleTypeId = 0;
};
BoardId ReadBoardId(Control& control, int node);

// frmMain.UpdateModulesArray. Nodes whose slot is empty show "NONE" without a
// read; a node that reports no board shows "NONE" and its slot is cleared; a
// failed read leaves the node's row and slot as they were. Every other failure
// is skipped; nothing is reported.
void UpdateModulesArray(Control& control, Slots* deviceSlots, Database& database, ModulesGrid& grid);

}  // namespace wizard
