/*
 * Keeps the 36 node records and turns them into the grid control's content: Refresh recomputes the
 * board-type totals and rewrites one row per channel, numbering rows from 1 under the header. Each
 * change bumps the content's revision; MergedSpans derives the merged cells a view draws from that
 * content, and the fine view hides rows of empty nodes by giving them height 0. Totals come from
 * sorting the nodes' option types and counting runs of equal values.
 */
#include "grid.h"

#include <cmath>
#include <utility>

#include "app_error.h"
#include "string_table.h"

namespace nodechecker {

void GridContent::SetRows(int rows) {
  cells.resize(static_cast<size_t>(rows));
  // New rows get the default height; rows already there keep theirs, and shrinking drops rows from
  // the end.
  rowHeights.resize(static_cast<size_t>(rows), kDefaultRowHeight);
}

std::vector<Span> MergedSpans(const GridContent& grid) {
  constexpr int kMergedColumns = 4;
  std::vector<Span> spans;
  if (!grid.merge) return spans;
  // mergedUp[r][c]: cell (r, c) merges with (r - 1, c).
  const int rows = grid.Rows();
  std::vector<std::array<bool, kMergedColumns>> mergedUp(static_cast<size_t>(rows));
  for (int r = 2; r < rows; ++r) {
    for (int c = 0; c < kMergedColumns; ++c) {
      // Column 0 may merge on its own; column 1 only beside a merged column 0, so two nodes with
      // the same board name stay apart because their addresses differ.
      const bool leftMerges = c == 0 || mergedUp[static_cast<size_t>(r)][static_cast<size_t>(c - 1)];
      mergedUp[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          leftMerges && grid.cells[static_cast<size_t>(r)][static_cast<size_t>(c)] ==
                            grid.cells[static_cast<size_t>(r - 1)][static_cast<size_t>(c)];
    }
  }
  for (int c = 0; c < kMergedColumns; ++c) {
    for (int r = 1; r < rows;) {
      int end = r + 1;
      while (end < rows && mergedUp[static_cast<size_t>(end)][static_cast<size_t>(c)]) ++end;
      // Example: addresses 1, 1, 2, 2 in rows 1-4 give the spans (1, 0, 2) and (3, 0, 2).
      if (end - r > 1) spans.push_back({r, c, end - r});
      r = end;
    }
  }
  return spans;
}

CGrid::CGrid(Lookups& lookups, std::function<void(bool)> viewAllIndicator)
    : lookups_(lookups), viewAllIndicator_(std::move(viewAllIndicator)) {
  for (int i = 0; i < kNodeCount; ++i) nodes_.push_back(std::make_unique<Node>(lookups_));
  grid_.SetRows(1);
}

Node& CGrid::GetNode(int index) {
  if (index < 0 || index >= kNodeCount) throw SubscriptOutOfRange();
  return *nodes_[static_cast<size_t>(index)];
}

const Node& CGrid::GetNode(int index) const { return const_cast<CGrid*>(this)->GetNode(index); }

Result& CGrid::GetResult(int index) {
  if (index < 0 || index >= kResultRows) throw SubscriptOutOfRange();
  return results_[static_cast<size_t>(index)];
}

const Result& CGrid::GetResult(int index) const { return const_cast<CGrid*>(this)->GetResult(index); }

void CGrid::SetNodeFineView(bool value) {
  nodeFineView_ = value;
  // The indicator gets the opposite: View All is checked when every node is shown.
  if (viewAllIndicator_) viewAllIndicator_(!value);
  Refresh();
}

int16_t CGrid::TotalChannel() const {
  int total = 0;
  for (const auto& node : nodes_) total += node->NumCh();
  return ToInt16(total);
}

void CGrid::Initialize(int gridWidth) {
  static constexpr std::array<int, 4> kHeaders = {str::kColNodeAddress, str::kColBoardType, str::kColChannel,
                                                  str::kColModel};
  grid_.columnAlignment = {Align::Center, Align::Left, Align::Center, Align::Left, Align::Left};
  for (size_t c = 0; c < kHeaders.size(); ++c) grid_.cells[0][c] = LoadString(kHeaders[c]);
  grid_.headerCentred = true;
  auto& widths = grid_.columnWidths;
  widths[0] = 1200;
  widths[1] = 1200;
  widths[2] = 300;
  // Column 3 takes the rest: a grid width of 8000 gives 8000 - (1200 + 1200 + 300 + 300) = 5000.
  widths[3] = static_cast<int>(std::nearbyint(gridWidth - (widths[0] + widths[1] + widths[2] + kScrollBarAllowance)));
  widths[4] = 500;
  grid_.merge = true;
  if (!nodeFineView_) {
    const int last = TotalChannel() + 1;
    if (grid_.Rows() < last) grid_.SetRows(last);
    // Placeholder rows numbered in pairs: rows 1 and 2 show node 1, rows 3 and 4 node 2, matching
    // two channels per node.
    for (int r = 2; r <= last; ++r) grid_.cells[static_cast<size_t>(r - 1)] = {std::to_string(r / 2), " ", "", "", ""};
  }
  ++grid_.revision;
}

void CGrid::Refresh() {
  ComputeTotals();
  grid_.SetRows(TotalChannel() + 1);
  // Runs at every node of a scan, between two exchanges: the cells are
  // assigned in place, with no text built that is then thrown away.
  const std::string& unknown = LoadString(str::kUnknown);
  int row = 1;
  for (int i = 0; i < kNodeCount; ++i) {
    const Node& node = *nodes_[static_cast<size_t>(i)];
    // Option type 0 or -16 counts as empty: the channel column shows the unknown text and, in the
    // fine view, the rows get height 0.
    const bool empty = node.OptionType() == 0 || node.OptionType() == -16;
    for (int ch = 1; ch <= node.NumCh(); ++ch, ++row) {
      grid_.rowHeights[static_cast<size_t>(row)] = empty && nodeFineView_ ? 0 : kChannelRowHeight;
      auto& cells = grid_.cells[static_cast<size_t>(row)];
      cells[0] = std::to_string(i + 1);
      cells[1] = node.OptionTypeName();
      if (empty)
        cells[2] = unknown;
      else
        cells[2] = std::to_string(ch);
      cells[3] = node.ChModelName(ch - 1);
    }
  }
  ++grid_.revision;
}

void CGrid::ComputeTotals() {
  std::vector<int16_t> values;
  values.reserve(kNodeCount);
  for (const auto& node : nodes_) values.push_back(node->OptionType());
  ShellSort(values);

  std::vector<std::pair<int16_t, int16_t>> entries;  // (value, count)
  // Sorted ascending, so negative codes come first, zeros next and board types last.
  int16_t current = values.front();
  int16_t count = 0;
  for (int16_t value : values) {
    if (value != current) {
      if (current != 0) entries.emplace_back(current, count);
      current = value;
      count = 0;
    }
    ++count;
  }
  // Example: sorted values -5, 0 (33 times), 3, 3, 7 give (-5, 1), (3, 2), (7, 1); a zero run is
  // kept only as the last run, when no node has a board type.
  entries.emplace_back(current, count);  // the last run, also when it is 0

  for (size_t i = 0; i < static_cast<size_t>(kNodeCount); ++i) {
    // Result rows past the runs get type 0 and a total of 0.
    const auto entry = i < entries.size() ? entries[i] : std::pair<int16_t, int16_t>{0, 0};
    Result& result = results_[i];
    // The name of no board and of an error code does not come from the
    // catalogue and never changes: a row that keeps one keeps its name. A
    // board type is named again (the catalogue's failure shows each time).
    const bool sameFixedName = entry.first <= 0 && result.optionType == entry.first && !result.optionTypeName.empty();
    if (!sameFixedName) result.SetOptionType(lookups_, entry.first);
    result.optionTypeTotal = entry.second;
  }
}

void CGrid::ShellSort(std::vector<int16_t>& values) {
  const int n = static_cast<int>(values.size());
  int h = 1;
  while (h <= n - 1) h = 3 * h + 1;
  do {
    // For 36 values the gap grows to 40, then falls to 13, 4 and 1, and 0 ends the loop.
    h = static_cast<int>(std::nearbyint(h / 3.0));
    for (int i = h; i < n && h > 0; ++i) {
      const int16_t t = values[static_cast<size_t>(i)];
      int j = i;
      // The break when j < h keeps j - h from going below 0.
      while (values[static_cast<size_t>(j - h)] > t) {
        values[static_cast<size_t>(j)] = values[static_cast<size_t>(j - h)];
        j -= h;
        if (j < h) break;
      }
      values[static_cast<size_t>(j)] = t;
    }
  } while (h != 0);
}

}  // namespace nodechecker
