/*
 * Holds the program's fixed texts in a number-to-text map, built on the first call of Table as a
 * function-local static. LoadString hands out references into that map, and they stay valid for
 * the rest of the program. A number the map does not hold gets a reference to one shared empty
 * string, so callers never receive null.
 */
#include "string_table.h"

#include <map>

namespace nodechecker {
namespace {

// A function-local static is initialised once, and thread-safely. The trailing blanks in 805, 806
// and 902 are column widths for HSpe, and the dash strings 808 and 904 are built by count, so
// editing them changes the report and totals layout.
const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = {
      {101, "RMC7300 Node Address Checker"},
      {102, "&File"},
      {105, "E&xit"},
      {106, "&Instrument"},
      {107, "Start S&earch"},
      {108, "&Options..."},
      {109, "&Help"},
      {110, "&About RMC7300 Utilities..."},
      {111, "&Stop"},
      {112, "&Edit"},
      {113, "&Copy"},
      {114, "&View All"},
      {115, "Information Window"},
      {201, "Node Address"},
      {202, "Board Type"},
      {203, "CH"},
      {204, "Model"},
      {301, "Nothing"},
      {305, "-"},
      {308, "-"},
      {405, "VANDREL ELECTRONICS CORP."},
      {601, "Copy to clipboard"},
      {602, "Start Search"},
      {603, "Stop"},
      {604, "View All"},
      {701, "Searching node addresses..."},
      {702, "Can't connect a device \""},
      {705, "END"},
      {706, "Device Name"},
      {707, "Status Message"},
      {709, "Please start Node Search"},
      {801, "RMC7300 Node Address Checker"},
      {802, "Date"},
      {803, "Result"},
      {804, "Node Address"},
      {805, "Board Type          "},  // padded to 20
      {806, "CH     "},               // padded to 7
      {807, "Model"},
      {808, std::string(61, '-')},
      {901, "Total"},
      {902, "Board Type          "},  // padded to 20
      {904, std::string(32, '-')},
      {906, "Number(s)"},
      {1001, "Can't exit while search is in progress"},
  };
  return table;
}

}  // namespace

// Returns by reference, not by copy. An absent number such as 999 yields the empty string, so HSpe
// on it gives a field of width 0.
const std::string& LoadString(int number) {
  static const std::string empty;
  const auto& table = Table();
  auto it = table.find(number);
  return it == table.end() ? empty : it->second;
}

}  // namespace nodechecker
