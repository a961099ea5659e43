#pragma once
// The resource search: every resource this machine offers, filtered by a
// VISA search expression.
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace visa {

// A VISA search expression as a regular expression (case-insensitive, whole
// name): "?" one character, "*" / "+" repeat the previous item, "[...]" and
// "[^...]" character sets, "(...)" and "|" as in regular expressions, "\"
// escapes. nullopt for a malformed expression or an attribute expression "{...}".
std::optional<std::regex> CompileSearchExpression(std::string_view expression);

// Every resource present: the simulated ones (when enabled), serial ports,
// USB-TMC devices.
std::vector<std::string> AvailableResources();

}  // namespace visa
