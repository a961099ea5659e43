#pragma once
// The REGEDIT4 text form of one hive.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/registry.h"

namespace os::reg::detail {

// Parses a hive file. Lines it cannot read (sections outside `hiveName`, values
// in forms it does not know, names and values that it could not write back,
// comments) stay out of the hive's keys and values, but the keys keep them as
// they stood, and FormatRegedit writes them back.
std::unique_ptr<Key> ParseRegedit(std::string_view text, std::string_view hiveName);

// Writes a hive; nullopt when a key or value name cannot be written (line break or NUL in it).
std::optional<std::string> FormatRegedit(const Key& root, std::string_view hiveName);

// True when `name` can stand in a hive file as a key or value name.
bool WritableName(std::string_view name);

// True when the file gives `value` back equal: a DWORD within 32 bits, a
// multi-string without empty strings or NULs in it, no data in fields that the
// type does not use.
bool WritableValue(const Value& value);

}  // namespace os::reg::detail
