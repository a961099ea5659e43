// The clipboard report and the window's layout arithmetic.
#include <gtest/gtest.h>

#include "fakes.h"
#include "grid.h"
#include "layout.h"
#include "report.h"

namespace nodechecker {
namespace {

using testing::FakeBoxes;
using testing::FakeCatalogue;

// The fixture's grid has three nodes set by hand: the first is analogue type 1 with channel ids 3
// and 4, the second has the negative type -3, and the third is digital type 33 with four named
// channels. Every other node is type 0.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.SetNodeFineView(false);
    grid.Initialize(9000);
    // Each node is reset to type 0 first, so only the three nodes set below have a board.
    for (int i = 0; i < kNodeCount; ++i) grid.GetNode(i).SetOptionType(0);
    grid.GetNode(0).SetOptionType(1);
    grid.GetNode(0).SetCh(0, 3);
    grid.GetNode(0).SetCh(1, 4);
    grid.GetNode(1).SetOptionType(-3);
    grid.GetNode(2).SetOptionType(33);
    for (int c = 0; c < 4; ++c) grid.GetNode(2).SetChModelName(c, "DGX35-5");
    // Refresh runs after all the edits so that the derived names the report reads are up to date;
    // the long-name test calls it again after changing a type.
    grid.Refresh();
  }
  // Skips the 61-dash rule and its CRLF (61 + 2 = 63 characters). Stops at the CRLF of the blank
  // line before the info text, so the body still ends with its last row's CRLF.
  std::string Body(const std::string& report) const {
    const auto start = report.find(std::string(61, '-') + "\r\n") + 63;
    return report.substr(start, report.find("\r\nINFO") - start);
  }

  FakeCatalogue catalogue;
  FakeBoxes boxes;
  Lookups lookups{catalogue, boxes};
  CGrid grid{lookups, nullptr};
};

// The date string is copied as given. Board Type is padded to 20 characters and CH to 7, and the
// info text follows a blank line.
TEST_F(ReportTest, HeadingDateAndColumnTitles) {
  const std::string report = BuildReport(grid, "5/6/24 12:34:56", "INFO");
  EXPECT_TRUE(report.starts_with("RMC7300 Node Address Checker\r\n"
                                 "VANDREL ELECTRONICS CORP.\r\n"
                                 "Date\t5/6/24 12:34:56\r\n"
                                 "\r\n"
                                 "Result\r\n"
                                 "Node Address\tBoard Type          \tCH     \tModel\r\n" +
                                 std::string(61, '-') + "\r\n"))
      << report;
  EXPECT_TRUE(report.ends_with("\r\n\r\nINFO"));
}

// Nodes of type -3 and type 0 are left out. The address is the node index plus one, padded to 12.
// Later channels of the same node leave the address and type columns blank.
TEST_F(ReportTest, FineViewListsOnlyNodesWithABoardOneLinePerChannel) {
  grid.SetNodeFineView(true);
  EXPECT_EQ(Body(BuildReport(grid, "d", "INFO")),
            "1           \tAnalog Type 1       \t1      \tJOX18-3\r\n"
            "            \t                    \t2      \tJOX36-1.5\r\n"
            "3           \tDigital D33         \t1      \tDGX35-5\r\n"
            "            \t                    \t2      \tDGX35-5\r\n"
            "            \t                    \t3      \tDGX35-5\r\n"
            "            \t                    \t4      \tDGX35-5\r\n");
}

// There are 74 rows: 2 for address 1, 2 for address 2 (type -3, named Nothing), 4 for address 3,
// and 2 for each of the other 33 nodes. Type 0 is named "-".
TEST_F(ReportTest, ViewAllListsEveryNode) {
  const std::string body = Body(BuildReport(grid, "d", "INFO"));
  EXPECT_NE(body.find("2           \tNothing             \t1      \t\r\n"), std::string::npos);
  EXPECT_NE(body.find("36          \t-                   \t1      \t\r\n"), std::string::npos);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 2 + 2 + 4 + 33 * 2);
}

// The name has 27 characters. Only the 20-character report column cuts it to "Board Type With A
// Lo".
TEST_F(ReportTest, LongBoardTypeNameIsCutInTheReportOnly) {
  grid.GetNode(4).SetOptionType(600);
  grid.Refresh();
  EXPECT_EQ(grid.GetNode(4).OptionTypeName(), "Board Type With A Long Name");
  const std::string report = BuildReport(grid, "d", "INFO");
  EXPECT_NE(report.find("5           \tBoard Type With A Lo\t1      \t"), std::string::npos);
}

// y is the requested splitter top in twips. expected gives the grid, the info pane and the grip,
// each as left, top, width and height.
struct LayoutCase {
  const char* name;
  int y;
  FormMetrics metrics;
  FormLayout expected;
};

class SizeControlsTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SizeControlsTest, PlacesGridPaneAndGrip) {
  const LayoutCase& c = GetParam();
  FormLayout current;
  // These values show which sizes a case keeps: the tiny window expects the info height 777 to be
  // left as it was.
  current.grip.height = 60;
  current.info.height = 777;
  EXPECT_EQ(SizeControls(c.y, c.metrics, current), c.expected);
}

// Window 9600 twips wide, client area 7200 high, toolbar 420, status bar 300.
constexpr FormMetrics kWindow{7200, 9600, true, 420, true, 300};

// Start: width 9600 - 90 = 9510; the grid runs from 420 to 3000 (height 2580); the info pane
// starts at 3050 with height 7200 - 300 - 3050 = 3850. A top of 200 is raised to 1000, and 7000 is
// lowered to 7200 - 1000 = 6200. In the tiny window the grip sits at 200, and both heights come
// out negative: the grid's is -220 and the info pane's is 1200 - 1000 - 250 = -50.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeControlsTest,
    ::testing::Values(
        LayoutCase{"Start", 3000, kWindow, {{0, 420, 9510, 2580}, {0, 3050, 9510, 3850}, {0, 3000, 9510, 60}}},
        LayoutCase{"RaisedToTheTopMargin", 200, kWindow, {{0, 420, 9510, 580}, {0, 1050, 9510, 5850}, {0, 1000, 9510, 60}}},
        LayoutCase{"LoweredToTheBottomMargin", 7000, kWindow,
                   {{0, 420, 9510, 5780}, {0, 6250, 9510, 650}, {0, 6200, 9510, 60}}},
        LayoutCase{"WithoutToolbarAndStatusBar", 3000, {7200, 9600, false, 420, false, 300},
                   {{0, 0, 9510, 3000}, {0, 3050, 9510, 4150}, {0, 3000, 9510, 60}}},
        // Too small a window: the negative heights are refused, the rest is set.
        LayoutCase{"TinyWindowKeepsRefusedSizes", 3000, {1200, 9600, true, 420, true, 1000},
                   {{0, 420, 9510, 0}, {0, 250, 9510, 777}, {0, 200, 9510, 60}}},
        LayoutCase{"NarrowWindowKeepsItsWidths", 3000, {7200, 60, true, 420, true, 300},
                   {{0, 420, 0, 2580}, {0, 3050, 0, 3850}, {0, 3000, 0, 60}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// 3000 + 450 = 3450. 3000 - 2500 = 500 is raised to 1000, and 3000 + 4000 = 7000 is lowered to
// 7200 - 1000.
TEST(Splitter, DragIsKeptAThousandTwipsFromTheEdges) {
  EXPECT_EQ(DragSplitterTop(3000, 450, 7200), 3450);
  EXPECT_EQ(DragSplitterTop(3000, -2500, 7200), 1000);
  EXPECT_EQ(DragSplitterTop(3000, 4000, 7200), 6200);
}

// 1200 / 15 = 80, 225 / 15 = 15 and 4 * 15 = 60.
TEST(Splitter, TwipsConvertAtFifteenPerPixel) {
  EXPECT_EQ(TwipsToPixels(1200), 80);
  EXPECT_EQ(TwipsToPixels(225), 15);
  EXPECT_EQ(PixelsToTwips(4), 60);
}

}  // namespace
}  // namespace nodechecker
