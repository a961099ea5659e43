/*
 * Holds the library's string table of numbered message texts and turns a number into its text.
 * FormatMessage builds on MessageText, putting the failing session's resource name in place of the
 * text's first "%s". The error paths of the control report failures through these numbers.
 */
#include "messages.h"

#include "com/string_table.h"

namespace rmc7300 {

// The library's string table: the message texts by number.
COM_STRING_TABLE({5, "Invalid procedure call or argument"},
                 {9, "Subscript out of range"},
                 {13, "Type mismatch"},
                 {380, "Invalid property value"},
                 {381, "Invalid property array/collection index"},
                 {400, "OLE automation error"},
                 {449, "Argument not optional"},
                 {1200, "GPIB general access error in device %s."},
                 {1220, "Unable to open instrument in device %s."},
                 {1221, "Unable to close instrument in device %s."},
                 {1223, "Different model access in device %s."},
                 {1224, "Error clearing instrument in device %s."},
                 {1225, "Error triggering instrument in device %s."},
                 {1226, "Error polling instrument in device %s."},
                 {1228, "Error writing to instrument from file in device %s."},
                 {1229, "Error reading from instrument to file in device %s."},
                 {1230, "Error writing to instrument in device %s."},
                 {1231, "Error reading from instrument in device %s."},
                 {1232, "Instrument not initialized in device %s."},
                 {1233, "Error in configuring GPIB address in device %s."},
                 {1234, "Error in placing instrument in local mode in device %s."},
                 {1236, "Error interpreting instrument response in device %s."},
                 {1239, "Error in configuring timeout in device %s."},
                 {1240, "Instrument timed out in device %s."},
                 {1306, "SRQInterval cannot be altered in device %s."},
                 {1310, "Power supply does not exist."},
                 {1311, "This property can not be used."});

// The lookup is left entirely to the COM helper's string loader over the table above; the number
// is not checked here.
std::string MessageText(uint32_t number) { return com::LoadString(number); }

// Only the first "%s" is replaced. For example, 1220 with "GPIB0::5::INSTR" gives "Unable to open
// instrument in device GPIB0::5::INSTR.". A text without one, such as 1310, comes back exactly as
// loaded.
std::string FormatMessage(uint32_t number, std::string_view resourceName) {
  std::string text = MessageText(number);
  // Plain substitution: a "%" in the resource name is never read as a format.
  if (auto pos = text.find("%s"); pos != std::string::npos) text.replace(pos, 2, resourceName);
  return text;
}

}  // namespace rmc7300
