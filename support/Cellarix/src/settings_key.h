#pragma once
// The registry side of the control: the key it keeps open and its typed
// reads and writes, as plain C++ over our registry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry.h"

namespace cellarix {

// "SOFTWARE\" + vendor + "\" + appName (which may hold further levels).
std::string SettingsKeyPath(std::string_view vendor, std::string_view appName);
// The root of a Branch value: 0 HKEY_LOCAL_MACHINE, 1 HKEY_CURRENT_USER; none for any other.
std::optional<os::reg::Hive> RootOfBranch(int32_t branch);

// The first four bytes of a value as a 32-bit integer (fewer are filled up
// with zeros); none when the value holds more than four bytes.
std::optional<int32_t> LongFromBytes(const std::vector<uint8_t>& bytes);
// The text of a value read into a buffer of `bufferBytes` bytes: up to its
// first NUL; none when it does not fit, terminator included.
std::optional<std::string> TextFromBytes(const std::vector<uint8_t>& bytes, size_t bufferBytes);

// A real as "%f" makes it in the C locale: six decimals, no exponent.
std::string FormatDouble(double value);
// Text to a real as the C library reads it in the C locale: leading blanks
// skipped, an optional sign, then the longest number; no number gives 0.
double ParseDouble(std::string_view text);

// The key that the control keeps open between RegCreate/RegOpen and RegClose.
class SettingsKey {
 public:
  // Opens the key, creating missing levels; false when the registry cannot
  // (the path holds a level it cannot keep), and no key is open then.
  bool Create(os::reg::Hive root, std::string_view path);
  // Opens an existing key; false when it is missing, and no key is open then.
  bool Open(os::reg::Hive root, std::string_view path);
  void Close() { open_ = false; }
  bool IsOpen() const { return open_; }

  // The bytes of value `name`; none when no key is open or the value is missing.
  std::optional<std::vector<uint8_t>> Read(std::string_view name) const;

  enum class WriteResult { Written, NotOpen, Refused };
  WriteResult Write(std::string_view name, const os::reg::Value& value);

 private:
  os::reg::Hive root_ = os::reg::Hive::LocalMachine;
  std::string path_;
  bool open_ = false;
};

}  // namespace cellarix
