// The board query and the node scan against a fake controller line.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_error.h"
#include "fakes.h"
#include "gpib.h"
#include "grid.h"
#include "string_table.h"

namespace nodechecker {
namespace {

using testing::FakeBoard;
using testing::FakeBoxes;
using testing::FakeCatalogue;
using testing::FakeControl;
using testing::FakePump;
using testing::FakeTimeout;

// Each test drives a CGpib over a FakeControl that shares `line` with the fake time-out. Replies,
// EEPROM words, delays and failures go in; the command log and the fake clock come out.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.SetNodeFineView(false);
    grid.Initialize(9000);
    // The clock always returns one hour after its epoch; the full scan test expects SearchDate to
    // report exactly that time.
    gpib = std::make_unique<CGpib>(std::make_unique<FakeControl>(line),
                                   CGpib::Services{timeout, lookups, boxes, window, pump, [] {
                                                     return CGpib::Clock::time_point(std::chrono::hours(1));
                                                   }});
    gpib->RMC().Connect("SIM");
    // The connect traffic is dropped so that each test's log starts with its own commands.
    line.log.clear();
  }

  // The sample layout: analogue boards on 1-3, digital on 5, 6 and 8, a
  // Lon-based module type on a digital board on 9.
  void SampleBoards() {
    // Each entry holds the BOARD? reply, the EEPROM words by index, and an optional reply delay in
    // milliseconds.
    line.boards[1] = {"01", {{1, 3}, {2, 4}}};
    line.boards[2] = {"01", {{1, 5}, {2, 6}}};
    line.boards[3] = {"02", {{1, 12}, {2, 20}}};
    line.boards[5] = {"11", {{1, 17}}};
    line.boards[6] = {"21", {{1, 33}}};
    line.boards[8] = {"23", {{1, 35}}};
    line.boards[9] = {"22", {{1, 548}}};
  }
  std::vector<std::string> LogSince(size_t start) const {
    return {line.log.begin() + static_cast<long>(start), line.log.end()};
  }
  std::string HashLine() const {
    const auto at = window.infoText.rfind("HashCode=");
    return at == std::string::npos ? "<none>" : window.infoText.substr(at);
  }

  FakeControl::Shared line;
  FakeTimeout timeout{line};
  FakeCatalogue catalogue;
  FakeBoxes boxes;
  FakePump pump;
  WindowState window;
  Lookups lookups{catalogue, boxes};
  // The grid's callback stores the view-all check state in the fake window.
  CGrid grid{lookups, [this](bool checked) { window.viewAllChecked = checked; }};
  std::unique_ptr<CGpib> gpib;
};

TEST_F(ScanTest, ControllerObjectIsInConfigurationModeAndDisconnectedAtTheEnd) {
  // Constructing the CGpib puts 3169 in the shared state; the reset checks that destruction
  // disconnects exactly once.
  EXPECT_EQ(line.special, 3169);
  gpib.reset();
  EXPECT_EQ(line.disconnects, 1);
}

TEST_F(ScanTest, BoardQueryShortensTheTimeOutAroundItsReply) {
  line.boards[4] = {"02"};
  EXPECT_EQ(gpib->S_BOARD(4), 2);
  // The time-out is shortened only after the query is sent and is restored as soon as the reply is
  // read.
  EXPECT_EQ(line.log, (std::vector<std::string>{"SetString [BOARD? 4", "Timeout 3000", "GetString", "Timeout 10000"}));
}

TEST_F(ScanTest, DigitalBoardGivesTheModuleTypeInEepromWordOne) {
  line.boards[7] = {"21", {{1, 548}}};
  EXPECT_EQ(gpib->S_BOARD(7), 548);
  EXPECT_EQ(line.log.back(), "EepData 7,1");
  // Reply "10" (16) is digital like "21", so the result is again EEPROM word one, not the board
  // code.
  line.boards[7] = {"10", {{1, 17}}};  // 16 is the first digital code
  EXPECT_EQ(gpib->S_BOARD(7), 17);
}

TEST_F(ScanTest, ErrReplyGivesTheNegatedErrorAndEmptyNodeGivesZero) {
  line.boards[2] = {"ERR 16"};
  EXPECT_EQ(gpib->S_BOARD(2), -16);
  // Node 3 has no entry and gives 0. A bare "ERR" gives 0 instead of a negated number.
  EXPECT_EQ(gpib->S_BOARD(3), 0);
  line.boards[2] = {"ERR"};
  EXPECT_EQ(gpib->S_BOARD(2), 0);
  EXPECT_EQ(gpib->S_BOARD(3), 0);
  // The reply was read: the line is clear, nothing is resent.
  EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "CatchUp *IDN?"), 0);
}

TEST_F(ScanTest, NoReplyWithinThreeSecondsIsNoBoardAndRestoresTheTimeOut) {
  // The 3500 ms delay outlasts the 3000 ms time-out. The fake clock stops at 3000, and the query
  // returns 0 with the long time-out back in place.
  line.boards[3] = {"01", {}, 3500};
  EXPECT_EQ(gpib->S_BOARD(3), 0);
  EXPECT_EQ(line.timeoutMs, 10000u);
  EXPECT_EQ(line.nowMs, 3000);
}

TEST_F(ScanTest, FailedWordOneOfADigitalBoardIsAFailedQuery) {
  line.boards[5] = {"21", {{1, 33}}};
  // The failure is only on word one of node 5, so the query gives 0 and no error box appears.
  line.eepromFailures.emplace(std::make_pair(5, 1), AppError(1231, "Error reading from instrument in device SIM."));
  EXPECT_EQ(gpib->S_BOARD(5), 0);  // not 0x21 taken for a module type
  EXPECT_EQ(line.timeoutMs, 10000u);
  EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(ScanTest, LateReplyDoesNotShiftTheCodesOfLaterNodes) {
  // Node 3's late reply must not be read as node 4's. One catch-up resynchronises the line, and
  // each later node keeps its own code. The hash has a digit for each node up to the last node
  // with a board: 0 for nodes 1-3, then C and C.
  line.boards[3] = {"02", {{1, 12}, {2, 20}}, 3500};
  line.boards[4] = {"01", {{1, 3}, {2, 4}}};
  line.boards[5] = {"11", {{1, 17}}};
  gpib->NodeSearch(grid);
  EXPECT_EQ(grid.GetNode(2).OptionType(), 0);
  EXPECT_EQ(grid.GetNode(3).OptionType(), 1);
  EXPECT_EQ(grid.GetNode(3).ChModelName(0), "JOX18-3");
  EXPECT_EQ(grid.GetNode(4).OptionType(), 17);
  EXPECT_EQ(grid.GetNode(5).OptionType(), 0);
  EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "CatchUp *IDN?"), 1);
  EXPECT_EQ(HashLine(), "HashCode=000CC");
  EXPECT_EQ(window.statusText, "END");
}

// The catch-up after a failed query gets the short time-out as well, so a
// controller that has stopped answering ends the scan after two time-outs.
TEST_F(ScanTest, ControllerThatStopsAnsweringEndsTheScanWithTheTimeOutError) {
  line.boards[1] = {"01", {{1, 3}, {2, 4}}};
  line.boards[2] = {"01", {{1, 5}, {2, 6}}};
  line.boards[3] = {"01", {}, 1000000};  // nothing comes from node 3 on
  line.answersIdentity = false;
  gpib->NodeSearch(grid);
  // The fake clock counts the two 3000 ms waits (node 3's query and the catch-up before node 4)
  // plus 10 ms. Node 5 is never queried.
  EXPECT_EQ(line.nowMs, 2 * 3000 + 10);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 1231);
  EXPECT_EQ(window.statusText, "Cancelled");
  EXPECT_EQ(line.timeoutMs, 10000u);
  EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "SetString [BOARD? 5"), 0);
  EXPECT_EQ(HashLine(), "HashCode=CC");
}

TEST_F(ScanTest, QueryAfterAFailedOneRunsItsCatchUpWithTheShortTimeOut) {
  line.boards[3] = {"01", {}, 3500};
  line.boards[4] = {"02"};
  EXPECT_EQ(gpib->S_BOARD(3), 0);
  const size_t start = line.log.size();
  EXPECT_EQ(gpib->S_BOARD(4), 2);
  // After a failed query, the short time-out is set before sending, and the catch-up *IDN? runs
  // before the reply is read.
  EXPECT_EQ(LogSince(start), (std::vector<std::string>{"Timeout 3000", "SetString [BOARD? 4", "CatchUp *IDN?",
                                                       "GetString", "Timeout 10000"}));
  EXPECT_EQ(gpib->S_BOARD(4), 2);  // back in step: the usual order
  EXPECT_EQ(LogSince(start + 5), (std::vector<std::string>{"SetString [BOARD? 4", "Timeout 3000", "GetString",
                                                           "Timeout 10000"}));
}

TEST_F(ScanTest, FullScanFillsTheRecordsTotalsAndHashCode) {
  SampleBoards();
  gpib->NodeSearch(grid);
  EXPECT_EQ(grid.GetNode(0).OptionTypeName(), "Analog Type 1");
  EXPECT_EQ(grid.GetNode(0).Ch(1), 4);
  EXPECT_EQ(grid.GetNode(0).ChModelName(1), "JOX36-1.5");
  EXPECT_EQ(grid.GetNode(5).NumCh(), 4);
  EXPECT_EQ(grid.GetNode(5).Ch(3), 0);  // digital boards: names by module type, no ids
  EXPECT_EQ(grid.GetNode(5).ChModelName(3), "DGX35-5");
  EXPECT_EQ(grid.GetNode(8).ChModelName(2), "LNX48-2");
  EXPECT_EQ(grid.GetNode(3).ChModelName(0), "");
  // Totals list only positive types, one line each with its count, with the name padded to 20. The
  // hash reads node by node: analogue C, empty 0, type 17 C, type 33 F, type 35 E, module 548 F.
  EXPECT_EQ(window.infoText,
            "Total\r\n"
            "  Board Type          \tNumber(s)\r\n"
            "  --------------------------------\r\n"
            "  Analog Type 1       \t2\r\n"
            "  Analog Type 2       \t1\r\n"
            "  Digital D17         \t1\r\n"
            "  Digital D33         \t1\r\n"
            "  Digital D35         \t1\r\n"
            "  Lon Quad 548        \t1\r\n"
            "\r\n"
            "HashCode=CCC0CF0EF");
  EXPECT_EQ(window.statusText, "END");
  EXPECT_FALSE(window.progress.visible);
  // 36 nodes at 30 units each give 1080; the bar is then hidden.
  EXPECT_EQ(window.progress.value, 1080);
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_FALSE(gpib->Cancel());
  EXPECT_EQ(gpib->SearchDate(), CGpib::Clock::time_point(std::chrono::hours(1)));
}

TEST_F(ScanTest, AnalogueChannelsReadTheirTrackIdsDigitalOnlyWordOne) {
  SampleBoards();
  gpib->NodeSearch(grid);
  std::vector<std::string> eeprom;
  for (const auto& entry : line.log)
    if (entry.starts_with("EepData")) eeprom.push_back(entry);
  // Each analogue board reads words one and two, each digital board only word one, and the empty
  // nodes 4 and 7 read none.
  EXPECT_EQ(eeprom, (std::vector<std::string>{"EepData 1,1", "EepData 1,2", "EepData 2,1", "EepData 2,2",
                                              "EepData 3,1", "EepData 3,2", "EepData 5,1", "EepData 6,1",
                                              "EepData 8,1", "EepData 9,1"}));
}

TEST_F(ScanTest, NoBoardsGiveAnEmptyHashCode) {
  gpib->NodeSearch(grid);
  // With no boards the hash has no digits.
  EXPECT_TRUE(window.infoText.ends_with("  --------------------------------\r\n\r\nHashCode="));
}

TEST_F(ScanTest, BoardsOnNodesOneAndThreeGiveCZeroC) {
  line.boards[1] = {"01", {{1, 3}, {2, 4}}};
  line.boards[3] = {"02", {{1, 12}, {2, 20}}};
  gpib->NodeSearch(grid);
  EXPECT_EQ(HashLine(), "HashCode=C0C");
}

TEST_F(ScanTest, FiveChannelBoardIsZeroInTheCode) {
  line.boards[1] = {"28", {{1, 40}}};
  line.boards[2] = {"21", {{1, 33}}};
  gpib->NodeSearch(grid);
  // Type 40 gets five channels and the digit 0.
  EXPECT_EQ(grid.GetNode(0).NumCh(), 5);
  EXPECT_EQ(grid.GetNode(0).ChModelName(4), "W5");
  EXPECT_EQ(HashLine(), "HashCode=0F");
}

TEST_F(ScanTest, ErrorSixteenIsNothingWithDigitZero) {
  line.boards[1] = {"ERR 16"};
  line.boards[2] = {"01", {{1, 3}, {2, 4}}};
  gpib->NodeSearch(grid);
  // -16 is named Nothing, gives the digit 0 and is left out of the totals.
  EXPECT_EQ(grid.GetNode(0).OptionType(), -16);
  EXPECT_EQ(grid.GetNode(0).OptionTypeName(), "Nothing");
  EXPECT_EQ(HashLine(), "HashCode=0C");
  EXPECT_EQ(window.infoText.find("Nothing"), std::string::npos);  // only positive types are listed
}

TEST_F(ScanTest, ProgressAdvancesThirtyUnitsPerNodeAndEndsAtItsMaximum) {
  std::vector<int> values;
  std::vector<std::string> statuses;
  pump.action = [&](int) {
    values.push_back(window.progress.value);
    statuses.push_back(window.statusText);
  };
  gpib->NodeSearch(grid);
  // The pump runs twice per node and once at the end: 2 * 36 + 1 = 73. For node 5 it sees 140,
  // then 150. Entry 8 is node 5's first call.
  ASSERT_EQ(values.size(), 2u * kNodeCount + 1);
  for (int node = 1; node <= kNodeCount; ++node) {
    EXPECT_EQ(values[static_cast<size_t>(2 * node - 2)], 30 * node - 10);
    EXPECT_EQ(values[static_cast<size_t>(2 * node - 1)], 30 * node);
  }
  EXPECT_EQ(values.back(), 1080);
  EXPECT_EQ(window.progress.maximum, 1080);
  EXPECT_EQ(statuses[8], "Searching node addresses... 5/36");
  EXPECT_FALSE(window.progress.visible);
}

TEST_F(ScanTest, ToolTipShowsTheShareOfNodesBegun) {
  std::vector<std::string> tips;
  // Odd calls are each node's second. The share is of nodes begun: node 1 is 1/36 (shown as 3%),
  // node 9 is 9/36 = 25%.
  pump.action = [&](int call) {
    if (call % 2 == 1) tips.push_back(window.progress.toolTip);
  };
  gpib->NodeSearch(grid);
  EXPECT_EQ(tips[0], "Searching node addresses... 3%");
  EXPECT_EQ(tips[8], "Searching node addresses... 25%");
  EXPECT_EQ(tips[35], "Searching node addresses... 100%");
}

TEST_F(ScanTest, StopAfterNodeTenEndsTheScanBeforeNodeEleven) {
  SampleBoards();
  line.boards[12] = {"01", {{1, 3}, {2, 4}}};
  pump.action = [&](int call) {
    // Cancelling during node ten's pumping stops the scan before node 11 is queried. The totals,
    // hash and progress end are still written.
    if (call == 20) gpib->SetCancel(true);
  };
  gpib->NodeSearch(grid);
  EXPECT_EQ(window.statusText, "Cancelled");
  EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "SetString [BOARD? 11"), 0);
  EXPECT_EQ(grid.GetNode(11).OptionType(), 0);
  // Nodes 1 and 2 give the count of 2.
  EXPECT_EQ(grid.GetResult(0).optionTypeTotal, 2);  // the board on node 12 is not counted
  EXPECT_EQ(HashLine(), "HashCode=CCC0CF0EF");
  EXPECT_FALSE(window.progress.visible);
  EXPECT_EQ(window.progress.value, 1080);
}

TEST_F(ScanTest, NextScanStartsAfresh) {
  SampleBoards();
  gpib->NodeSearch(grid);
  line.boards.clear();
  line.boards[2] = {"21", {{1, 33}}};
  gpib->NodeSearch(grid);
  // The second scan clears node 1's earlier board: type 0, two channels, no model name.
  EXPECT_EQ(grid.GetNode(0).OptionType(), 0);
  EXPECT_EQ(grid.GetNode(0).NumCh(), 2);
  EXPECT_EQ(grid.GetNode(0).ChModelName(0), "");
  EXPECT_EQ(HashLine(), "HashCode=0F");
}

TEST_F(ScanTest, ErrorInsideTheScanIsReportedAndClosesTheScan) {
  SampleBoards();
  // A failure on node 2's second word shows its code and message in one box and sets Cancel. Node
  // 3 is never queried, and the hash and totals cover only node 1.
  line.eepromFailures.emplace(std::make_pair(2, 2), AppError(1231, "Error reading from instrument in device SIM."));
  gpib->NodeSearch(grid);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], (std::pair<int32_t, std::string>{1231, "Error reading from instrument in device SIM."}));
  EXPECT_TRUE(gpib->Cancel());
  EXPECT_EQ(window.statusText, "Cancelled");
  EXPECT_FALSE(window.progress.visible);
  EXPECT_EQ(window.progress.value, 1080);
  EXPECT_EQ(std::count(line.log.begin(), line.log.end(), "SetString [BOARD? 3"), 0);
  EXPECT_EQ(HashLine(), "HashCode=C");
  EXPECT_NE(window.infoText.find("  Analog Type 1       \t"), std::string::npos);
}

TEST_F(ScanTest, BoardCodeOutsideSixteenBitsEndsTheScanWithOverflow) {
  line.boards[1] = {"01", {{1, 3}, {2, 4}}};
  // Negated, 9999999 does not fit in 16 bits, so the scan ends with error 6 after node 1.
  line.boards[2] = {"ERR 9999999"};
  gpib->NodeSearch(grid);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].first, 6);
  EXPECT_EQ(window.statusText, "Cancelled");
  EXPECT_EQ(HashLine(), "HashCode=C");
}

TEST_F(ScanTest, UnknownModuleTypeShowsTheErrorBoxAtEachRecomputation) {
  line.boards[7] = {"22", {{1, 34}}};  // the catalogue holds no module type 34
  gpib->NodeSearch(grid);
  // Once for the node, then at the totals after node 7 and after each later node.
  EXPECT_EQ(boxes.errors.size(), 1u + (kNodeCount - 6));
  EXPECT_EQ(grid.GetNode(6).OptionTypeName(), "-");
  EXPECT_EQ(grid.GetNode(6).NumCh(), 2);
  EXPECT_EQ(HashLine(), "HashCode=000000C");
}

TEST_F(ScanTest, ViewCanBeToggledWhileTheScanRuns) {
  SampleBoards();
  pump.action = [&](int call) {
    if (call == 6) {
      grid.SetNodeFineView(true);
      // Nodes 1-3 are scanned; every later node is still empty and hidden.
      const auto& heights = grid.Content().rowHeights;
      // At the sixth pump call, nodes 1-3 show 2 rows each; the other 33 nodes are empty, so 72 -
      // 6 = 66 rows have height 0.
      EXPECT_EQ(std::count(heights.begin() + 1, heights.end(), 0), 66);
    }
  };
  gpib->NodeSearch(grid);
  EXPECT_TRUE(grid.NodeFineView());
}

}  // namespace
}  // namespace nodechecker
