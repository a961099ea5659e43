/*
 * Builds the clipboard report as one string: the headings from the string table, then one line per
 * channel of each listed node, then the information text. Each column's width is the length of its
 * report heading string, measured through HSpe. Changing the padding of those table entries
 * therefore changes the report layout.
 */
#include "report.h"

#include "string_table.h"
#include "text_fields.h"

namespace nodechecker {
namespace {

// Pads or cuts node, type and channel to the widths of strings 804, 805 and 806. With the
// 20-character board heading, "Digital D33" gets 9 trailing blanks. The model column is last and
// is left unpadded.
std::string Line(const std::string& node, const std::string& type, const std::string& channel,
                 const std::string& model) {
  return HSpe(node, str::kReportNode) + kTab + HSpe(type, str::kReportBoardType) + kTab +
         HSpe(channel, str::kReportChannel) + kTab + model + kCrLf;
}

}  // namespace

std::string BuildReport(const CGrid& grid, const std::string& dateText, const std::string& infoText) {
  std::string text = LoadString(str::kReportTitle) + kCrLf;
  text += LoadString(str::kMaker) + kCrLf;
  text += LoadString(str::kReportDate) + kTab + dateText + kCrLf;
  text += kCrLf;
  text += LoadString(str::kReportResult) + kCrLf;
  text += LoadString(str::kReportNode) + kTab + LoadString(str::kReportBoardType) + kTab +
          LoadString(str::kReportChannel) + kTab + LoadString(str::kReportModel) + kCrLf;
  text += LoadString(str::kReportRule) + kCrLf;
  for (int i = 0; i < kNodeCount; ++i) {
    const Node& node = grid.GetNode(i);
    // In the fine view, a node is skipped when its code is 0 (no board) or negative (an error
    // code).
    if (grid.NodeFineView() && node.OptionType() <= 0) continue;
    // Only a node's first line carries its 1-based number and board name. Later channels print a
    // single blank in those columns, and channel c uses model index c-1.
    text += Line(std::to_string(i + 1), node.OptionTypeName(), "1", node.ChModelName(0));
    for (int c = 2; c <= node.NumCh(); ++c) text += Line(" ", " ", std::to_string(c), node.ChModelName(c - 1));
  }
  text += kCrLf;
  text += infoText;
  return text;
}

}  // namespace nodechecker
