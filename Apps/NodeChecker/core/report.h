#pragma once
// The clipboard report of the last scan.
#include <string>

#include "grid.h"

namespace nodechecker {

// The report text (CR LF line ends, TAB between fixed-width columns):
// heading, the scan's date, one line per channel of every listed node (all
// nodes while the grid shows all, else only nodes with a board), then the
// information pane as it stands.
std::string BuildReport(const CGrid& grid, const std::string& dateText, const std::string& infoText);

}  // namespace nodechecker
