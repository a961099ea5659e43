#pragma once
// The node grid: the 36 node records, the board-type totals and what the
// window's grid control shows (one row per board channel, grouped by node).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lookups.h"
#include "node.h"

namespace nodechecker {

inline constexpr int kNodeCount = 36;
inline constexpr int kResultRows = 72;

// Sizes of the grid control, in twips.
inline constexpr int kChannelRowHeight = 225;
inline constexpr int kDefaultRowHeight = -1;  // the control's own height (header row)
inline constexpr int kScrollBarAllowance = 300;

enum class Align { Left, Center };

// The state of the grid control: row 0 is the fixed header row, column 0 the
// fixed node column. A row of height 0 is hidden.
struct GridContent {
  static constexpr int kColumns = 5;
  using Row = std::array<std::string, kColumns>;

  std::vector<Row> cells;         // cells[row][column], row 0 included
  std::vector<int> rowHeights;    // per row, twips; kDefaultRowHeight for the control's own
  std::array<int, kColumns> columnWidths{};
  std::array<Align, kColumns> columnAlignment{};
  bool headerCentred = false;
  bool merge = false;             // equal neighbours merge in columns 0-3
  uint64_t revision = 0;          // counts changes, so a view redraws only when needed

  int Rows() const { return static_cast<int>(cells.size()); }
  void SetRows(int rows);
};

// One merged cell: `rowSpan` rows from `row` in `column`.
struct Span {
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  bool operator==(const Span&) const = default;
};

// Vertical merges of equal neighbouring texts in columns 0-3 below the header
// row; a cell merges only where the cell to its left merges with the same
// neighbour. Only spans of two or more rows are listed.
std::vector<Span> MergedSpans(const GridContent& grid);

class CGrid {
 public:
  // `viewAllIndicator` receives the check mark of View All (the menu item and
  // the toolbar button) whenever NodeFineView is set.
  CGrid(Lookups& lookups, std::function<void(bool checked)> viewAllIndicator);

  // Index 0-35 (node address - 1); another index throws "Subscript out of range".
  Node& GetNode(int index);
  const Node& GetNode(int index) const;
  // Index 0-71.
  Result& GetResult(int index);
  const Result& GetResult(int index) const;

  bool NodeFineView() const { return nodeFineView_; }
  // true: only nodes with a board are shown; false: all 36 ("View All").
  void SetNodeFineView(bool value);

  // Sum of the channel counts of the 36 records.
  int16_t TotalChannel() const;

  // Lays the grid out once at start-up; `gridWidth` in twips.
  void Initialize(int gridWidth);
  // Recomputes the totals and redraws every row from the node records.
  void Refresh();

  const GridContent& Content() const { return grid_; }

  // Ascending, in place (the gap sequence 1, 4, 13, 40 ...).
  static void ShellSort(std::vector<int16_t>& values);

 private:
  void ComputeTotals();

  Lookups& lookups_;
  std::function<void(bool)> viewAllIndicator_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::array<Result, kResultRows> results_;
  bool nodeFineView_ = false;
  GridContent grid_;
};

}  // namespace nodechecker
