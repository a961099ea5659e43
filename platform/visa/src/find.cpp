/*
 * Builds the list of resource names offered to the search and turns a VISA search expression into
 * a std::regex to filter that list. The expression is translated one character at a time: VISA
 * wildcards become regex items, and every other regex metacharacter is escaped. The canRepeat flag
 * rejects a "*" or "+" that has nothing to repeat. The list puts in-process simulated resources
 * first, then announced simulator programs, then serial ports, then USB-TMC devices.
 */
#include "find.h"

#include <algorithm>
#include <cstdio>

#include "devices.h"
#include "os/state_root.h"
#include "sim/announcement.h"
#include "sim/in_process.h"

namespace visa {

std::optional<std::regex> CompileSearchExpression(std::string_view expression) {
  if (expression.empty()) return std::nullopt;
  std::string pattern;
  bool inSet = false;
  bool canRepeat = false;  // "*" and "+" need something before them
  for (size_t i = 0; i < expression.size(); ++i) {
    char c = expression[i];
    if (inSet) {
      if (c == ']') inSet = false;
      // The ']' test runs before the escape is handled, so an escaped ']' stays inside the set:
      // "[\]]" is copied as "[\]]" and only the last ']' closes it.
      if (c == '\\' && i + 1 < expression.size()) {
        pattern += '\\';
        c = expression[++i];
      }
      pattern += c;
      continue;
    }
    switch (c) {
      case '?': pattern += '.'; canRepeat = true; break;
      case '*':
      case '+':
        if (!canRepeat) return std::nullopt;
        pattern += c;
        canRepeat = false;
        break;
      case '[':
        inSet = true;
        pattern += c;
        if (i + 1 < expression.size() && expression[i + 1] == '^') pattern += expression[++i];
        // A ']' right after "[" or "[^" counts as a member, so it is written escaped and
        // ECMAScript does not read "[]" as an empty set; "[]a]" becomes "[\]a]".
        if (i + 1 < expression.size() && expression[i + 1] == ']') pattern += "\\]", ++i;
        canRepeat = true;
        break;
      case '(': pattern += c; canRepeat = false; break;
      case ')': pattern += c; canRepeat = true; break;
      case '|': pattern += c; canRepeat = false; break;
      case '{':
      case '}':
        return std::nullopt;  // attribute expressions are not supported
      case '\\':
        if (i + 1 == expression.size()) return std::nullopt;
        c = expression[++i];
        [[fallthrough]];
      default:
        if (std::string_view(".^$\\*+?()[]{}|").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
        canRepeat = true;
        break;
    }
  }
  if (inSet) return std::nullopt;
  try {
    // A pattern that std::regex still rejects, such as one with an unbalanced parenthesis, reaches
    // the catch and yields nullopt.
    return std::regex(pattern, std::regex::ECMAScript | std::regex::icase | std::regex::nosubs);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

std::vector<std::string> AvailableResources() {
  std::vector<std::string> out;
  if (sim::InProcess::Enabled()) {
    out.push_back(sim::InProcess::kGpibResource);
    out.push_back(sim::InProcess::kSerialResource);
    out.push_back(sim::InProcess::kUsbResource);
  }
  // Simulator programs of this user that run now (rmc7300-sim).
  for (auto& served : sim::AnnouncedResources(sim::AnnouncementFolder(os::StateRoot()))) {
    // An announced name that is already listed, for example one of the in-process names, is added
    // only once.
    if (std::find(out.begin(), out.end(), served) == out.end()) out.push_back(std::move(served));
  }
  for (auto& serial : ListSerialResources()) out.push_back(std::move(serial));
  for (const UsbTmcDevice& d : ListUsbTmcDevices()) {
    char ids[32];
    // With vendor 0x1234 and product 0x5678 this writes "USB0::0x1234::0x5678::" (22 characters,
    // within the 32-byte buffer). Interface 0 adds no field, and interface 3 appends "::3" before
    // "::INSTR".
    std::snprintf(ids, sizeof ids, "USB0::0x%04X::0x%04X::", d.vendorId, d.productId);
    out.push_back(ids + d.serialNumber + (d.interfaceNumber ? "::" + std::to_string(d.interfaceNumber) : std::string()) +
                  "::INSTR");
  }
  return out;
}

}  // namespace visa
