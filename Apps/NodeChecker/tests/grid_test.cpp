// The node records, the name lookups and the grid model with its totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app_error.h"
#include "fakes.h"
#include "grid.h"
#include "lookups.h"
#include "node.h"

namespace nodechecker {
namespace {

using testing::FakeBoxes;
using testing::FakeCatalogue;

// One FakeCatalogue and one FakeBoxes are shared by Lookups and the tests, so catalogue calls and
// error boxes can be counted.
class LookupsTest : public ::testing::Test {
 protected:
  FakeCatalogue catalogue;
  FakeBoxes boxes;
  Lookups lookups{catalogue, boxes};
};

TEST_F(LookupsTest, NoBoardAndErrorCodesNeedNoCatalogue) {
  // count starts at 7 to prove that codes 0 and below leave it untouched.
  int16_t count = 7;
  EXPECT_EQ(lookups.BoardTypeName(0, count), "-");
  // Code 0 and negative codes are named from the string table alone, so the catalogue is never
  // asked.
  EXPECT_EQ(lookups.BoardTypeName(-16, count), "Nothing");
  EXPECT_EQ(count, 7);
  EXPECT_EQ(catalogue.moduleTypeLookups, 0);
}

TEST_F(LookupsTest, BoardTypeNameAndChannelCountOfAModuleType) {
  int16_t count = 0;
  EXPECT_EQ(lookups.BoardTypeName(33, count), "Digital D33");
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(LookupsTest, UnknownModuleTypeShowsTheErrorBoxAndGivesADash) {
  int16_t count = 0;
  // Type 34 is absent from FakeCatalogue. The result is a dash, count stays 0, and one box with
  // code 91 is shown.
  EXPECT_EQ(lookups.BoardTypeName(34, count), "-");
  EXPECT_EQ(count, 0);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 91);
}

TEST_F(LookupsTest, ChannelModelNamesFailSilently) {
  // With true, the first argument is a module type and the third a 1-based track: type 33 has four
  // tracks, so track 2 gives DGX35-5, while type 17 has only two, so track 3 is a dash. With
  // false, the first argument is a track id.
  EXPECT_EQ(lookups.ChannelModelName(33, true, 2), "DGX35-5");
  EXPECT_EQ(lookups.ChannelModelName(17, true, 3), "-");  // the type has two tracks
  EXPECT_EQ(lookups.ChannelModelName(34, true, 1), "-");  // no such type
  EXPECT_EQ(lookups.ChannelModelName(4, false, 0), "JOX36-1.5");
  EXPECT_EQ(lookups.ChannelModelName(77, false, 0), "-");
  EXPECT_EQ(lookups.ChannelModelName(0, false, 0), "-");
  EXPECT_TRUE(boxes.errors.empty());
}

// The grid's totals name every board type again at each node of a scan: a
// module type found once is not asked of the catalogue again (the catalogue
// is loaded once per process), while one that is not found still is, and
// shows its error box each time.
TEST_F(LookupsTest, AModuleTypeFoundIsAskedOfTheCatalogueOnce) {
  // Three rounds over type 33 mix board names and channel names, including track 5, which is past
  // the type's four tracks.
  int16_t count = 0;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(lookups.BoardTypeName(33, count), "Digital D33");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(lookups.ChannelModelName(33, true, 4), "DGX35-5");
    EXPECT_EQ(lookups.ChannelModelName(33, true, 5), "-");
  }
  // All three rounds together cost a single catalogue call for type 33.
  EXPECT_EQ(catalogue.moduleTypeLookups, 1);

  count = 0;
  EXPECT_EQ(lookups.BoardTypeName(34, count), "-");
  EXPECT_EQ(lookups.BoardTypeName(34, count), "-");
  EXPECT_EQ(lookups.ChannelModelName(34, true, 1), "-");
  EXPECT_EQ(count, 0);
  // Type 34 adds three calls (two BoardTypeName and one ChannelModelName) to the earlier one,
  // giving 4 in total.
  EXPECT_EQ(catalogue.moduleTypeLookups, 4);
  // Only the two BoardTypeName calls show a box; ChannelModelName fails silently.
  EXPECT_EQ(boxes.errors.size(), 2u);
}

TEST_F(LookupsTest, NewNodeHasTwoEmptyChannelsAndNoBoard) {
  Node node(lookups);
  EXPECT_EQ(node.NumCh(), 2);
  EXPECT_EQ(node.OptionType(), 0);
  EXPECT_EQ(node.OptionTypeName(), "-");
  // Index 1 is the last valid channel of a new node. Index 2 and index -1 both throw.
  EXPECT_EQ(node.Ch(1), 0);
  EXPECT_EQ(node.ChModelName(1), "");
  EXPECT_THROW(node.Ch(2), AppError);
  EXPECT_THROW(node.SetChModelName(-1, "x"), AppError);
}

TEST_F(LookupsTest, NodeTakesTheChannelCountOfItsBoardType) {
  Node node(lookups);
  // Naming channel 0 first shows that the resize below clears it.
  node.SetCh(0, 3);
  EXPECT_EQ(node.ChModelName(0), "JOX18-3");
  node.SetOptionType(33);
  EXPECT_EQ(node.OptionTypeName(), "Digital D33");
  EXPECT_EQ(node.NumCh(), 4);
  EXPECT_EQ(node.Ch(0), 0);  // resizing clears the channels
  EXPECT_EQ(node.ChModelName(0), "");
  // For an unknown type the lookup leaves count at 0, so the four channels stay.
  node.SetOptionType(34);  // unknown: keeps its channels
  EXPECT_EQ(node.NumCh(), 4);
  // 0 is clamped to 1, never to an empty node.
  node.SetNumCh(0);
  EXPECT_EQ(node.NumCh(), 1);
}

TEST_F(LookupsTest, BoardCodeOutsideSixteenBitsOverflows) {
  Node node(lookups);
  // 40000 is above 32767 and -9999999 below -32768, so both throw Overflow. -32768 fits, and being
  // negative it is named "Nothing".
  EXPECT_THROW(node.SetOptionType(40000), AppError);
  EXPECT_THROW(node.SetOptionType(-9999999), AppError);
  node.SetOptionType(-32768);
  EXPECT_EQ(node.OptionTypeName(), "Nothing");
}

class GridTest : public LookupsTest {
 protected:
  // The fine view is turned off before Initialize, so every row starts visible. The grid is 9000
  // wide.
  void SetUp() override {
    grid.SetNodeFineView(false);
    grid.Initialize(kGridWidth);
  }
  // First resets all 36 nodes to no board with two channels, then applies codes keyed by 1-based
  // node number. Refresh then rebuilds the content and the totals.
  void SetBoards(const std::map<int, int32_t>& codes) {
    for (int i = 0; i < kNodeCount; ++i) {
      grid.GetNode(i).SetOptionType(0);
      grid.GetNode(i).SetNumCh(2);
    }
    for (const auto& [node, code] : codes) grid.GetNode(node - 1).SetOptionType(code);
    grid.Refresh();
  }
  // Skips header row 0 and counts only rows whose height is non-zero.
  int VisibleRows() const {
    const auto& heights = grid.Content().rowHeights;
    return static_cast<int>(std::count_if(heights.begin() + 1, heights.end(), [](int h) { return h != 0; }));
  }

  static constexpr int kGridWidth = 9000;
  bool viewAllChecked = false;
  // The callback records each check-mark state the grid reports, so tests can see when the grid
  // changes it.
  CGrid grid{lookups, [this](bool checked) { viewAllChecked = checked; }};
};

TEST_F(GridTest, StartsWithNodeAddressesOnTwoRowsEach) {
  const GridContent& g = grid.Content();
  ASSERT_EQ(g.Rows(), 73);
  EXPECT_EQ(g.cells[0][0], "Node Address");
  EXPECT_EQ(g.cells[0][3], "Model");
  // Before any scan the type column holds a single blank and the channel column is empty.
  EXPECT_EQ(g.cells[1], (GridContent::Row{"1", " ", "", "", ""}));
  EXPECT_EQ(g.cells[2], (GridContent::Row{"1", " ", "", "", ""}));
  EXPECT_EQ(g.cells[72], (GridContent::Row{"36", " ", "", "", ""}));
  // The model column takes what the other columns leave: 9000 - (1200+1200+300+300 reserved) =
  // 6000.
  EXPECT_EQ(g.columnWidths, (std::array<int, 5>{1200, 1200, 300, kGridWidth - 3000, 500}));
  EXPECT_EQ(g.columnAlignment[0], Align::Center);
  EXPECT_EQ(g.columnAlignment[3], Align::Left);
  EXPECT_TRUE(viewAllChecked);
  EXPECT_EQ(grid.TotalChannel(), 72);
  // Each node's address, blank type, channel and model stand once beside its two rows.
  const auto spans = MergedSpans(g);
  // Four merged spans (address, type, channel, model) for each of 36 nodes make 144. {1, 0, 2} is
  // row 1, column 0, two rows.
  EXPECT_EQ(spans.size(), 4u * 36u);
  EXPECT_EQ(spans.front(), (Span{1, 0, 2}));
}

TEST_F(GridTest, AfterAScanWithoutBoardsTheFineViewHidesEveryRow) {
  SetBoards({});
  const GridContent& g = grid.Content();
  ASSERT_EQ(g.Rows(), 73);
  // Rows 1–2 belong to node 1 and rows 3–4 to node 2, so row 5 is node 3's first channel, now
  // showing the no-board dashes.
  EXPECT_EQ(g.cells[5], (GridContent::Row{"3", "-", "-", "", ""}));
  EXPECT_EQ(VisibleRows(), 72);
  grid.SetNodeFineView(true);
  EXPECT_FALSE(viewAllChecked);
  // In the fine view, every node without a board is hidden.
  EXPECT_EQ(VisibleRows(), 0);
  EXPECT_EQ(grid.Content().Rows(), 73);  // hidden by height, not removed
}

TEST_F(GridTest, AFourChannelBoardAddsTwoRows) {
  // Node 2's board has 4 channels, so 72 + 2 = 74 channels and 75 rows. Node 2 fills rows 3 to 6,
  // and node 3 begins at row 7.
  SetBoards({{2, 33}});
  EXPECT_EQ(grid.TotalChannel(), 74);
  const GridContent& g = grid.Content();
  ASSERT_EQ(g.Rows(), 75);
  for (int r = 3; r <= 6; ++r) {
    EXPECT_EQ(g.cells[static_cast<size_t>(r)][0], "2");
    EXPECT_EQ(g.cells[static_cast<size_t>(r)][1], "Digital D33");
    EXPECT_EQ(g.cells[static_cast<size_t>(r)][2], std::to_string(r - 2));
    EXPECT_EQ(g.rowHeights[static_cast<size_t>(r)], kChannelRowHeight);
  }
  EXPECT_EQ(g.cells[7][0], "3");
}

TEST_F(GridTest, TotalsListEachBoardTypeOnceInAscendingOrder) {
  // Renames type 600 so the totals read this catalogue entry.
  catalogue.types[600] = {"Lon 600", 1, {"L"}};
  SetBoards({{3, 5}, {4, 5}, {10, 1}, {20, 600}});
  // Type 1 once (node 10), type 5 twice (nodes 3 and 4) and type 600 once, in ascending order.
  // Empty nodes add no row, and the remaining rows stay at code 0.
  const std::vector<std::pair<int16_t, int16_t>> expected = {{1, 1}, {5, 2}, {600, 1}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(grid.GetResult(static_cast<int>(i)).optionType, expected[i].first);
    EXPECT_EQ(grid.GetResult(static_cast<int>(i)).optionTypeTotal, expected[i].second);
  }
  EXPECT_EQ(grid.GetResult(1).optionTypeName, "Analog Type 5");
  for (int i = 3; i < kResultRows; ++i) EXPECT_EQ(grid.GetResult(i).optionType, 0) << i;
  // Result index 72 and node index 36 are both out of range and throw.
  EXPECT_THROW(grid.GetResult(72), AppError);
  EXPECT_THROW(grid.GetNode(36), AppError);
}

// A second scan must rebuild the totals completely, so only type 33 remains.
TEST_F(GridTest, TotalsOfAnEarlierScanDoNotSurvive) {
  SetBoards({{1, 1}, {2, 2}, {3, 17}});
  SetBoards({{1, 33}});
  EXPECT_EQ(grid.GetResult(0).optionType, 33);
  EXPECT_EQ(grid.GetResult(1).optionType, 0);
  EXPECT_EQ(grid.GetResult(2).optionType, 0);
}

TEST_F(GridTest, NegativeCodesComeFirstAndAllBoardsCountedWhenNoneIsEmpty) {
  std::map<int, int32_t> all;
  // Nodes 1 and 2 get -3 and the other 34 get type 1, so no node is empty. The totals sort -3
  // ahead of 1.
  for (int node = 1; node <= kNodeCount; ++node) all[node] = node <= 2 ? -3 : 1;
  SetBoards(all);
  EXPECT_EQ(grid.GetResult(0).optionType, -3);
  EXPECT_EQ(grid.GetResult(0).optionTypeTotal, 2);
  EXPECT_EQ(grid.GetResult(1).optionType, 1);
  EXPECT_EQ(grid.GetResult(1).optionTypeTotal, 34);
}

TEST_F(GridTest, ErrorSixteenIsHiddenInTheFineViewOtherErrorsStay) {
  // In the fine view, node 1 (-16) gets height 0, node 2 (-3) stays as "Nothing" with channel "1"
  // and no model, and node 3 stays. Two visible nodes of two rows each make 4.
  SetBoards({{1, -16}, {2, -3}, {3, 1}});
  grid.SetNodeFineView(true);
  const GridContent& g = grid.Content();
  EXPECT_EQ(g.rowHeights[1], 0);
  EXPECT_EQ(g.cells[1][2], "-");
  EXPECT_EQ(g.rowHeights[3], kChannelRowHeight);
  EXPECT_EQ(g.cells[3], (GridContent::Row{"2", "Nothing", "1", "", ""}));
  EXPECT_EQ(g.rowHeights[5], kChannelRowHeight);
  EXPECT_EQ(VisibleRows(), 4);
}

// Node 1 has equal model names on both channels, but a model cell merges only where the channel
// cells to its left also merge. Node 2's two "-" channel cells merge, so its model cells can as
// well.
TEST_F(GridTest, MergingIsRestrictedByTheColumnsToTheLeft) {
  SetBoards({{1, 17}, {2, 0}});
  grid.GetNode(0).SetChModelName(0, "DGX20-10");
  grid.GetNode(0).SetChModelName(1, "DGX20-10");
  grid.Refresh();
  const auto spans = MergedSpans(grid.Content());
  auto has = [&](Span s) { return std::find(spans.begin(), spans.end(), s) != spans.end(); };
  EXPECT_TRUE(has({1, 0, 2}));
  EXPECT_TRUE(has({1, 1, 2}));
  EXPECT_FALSE(has({1, 3, 2}));  // equal models, but channels 1 and 2 do not merge
  EXPECT_TRUE(has({3, 2, 2}));   // the empty node's "-" channels merge
  EXPECT_TRUE(has({3, 3, 2}));
}

// A fixed seed keeps the data repeatable. Values from -20 to 600 give negatives and duplicates,
// and sizes 0 and 1 cover the trivial cases.
TEST(ShellSort, SortsLikeTheStandardLibrary) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-20, 600);
  for (int size : {0, 1, 2, 3, 13, 36, 40, 100}) {
    std::vector<int16_t> values(static_cast<size_t>(size));
    for (auto& v : values) v = static_cast<int16_t>(value(random));
    auto expected = values;
    std::sort(expected.begin(), expected.end());
    CGrid::ShellSort(values);
    EXPECT_EQ(values, expected) << size;
  }
}

}  // namespace
}  // namespace nodechecker
