/*
 * Builds the settings key's path and root from the control's settings, converts raw registry bytes
 * to longs, text and reals and formats reals back, and keeps one open key. SettingsKey::Create or
 * Open records the root and path and whether the key was found. Read and Write then go to the
 * registry through that root and path on each call, and do nothing while no key is open. Read
 * hands back raw bytes, which LongFromBytes and TextFromBytes turn into values.
 */
#include "settings_key.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>

namespace cellarix {

// appName is joined as it stands, so a backslash in it adds levels: "Acme" and "Bench\2.0" give
// SOFTWARE\Acme\Bench\2.0.
std::string SettingsKeyPath(std::string_view vendor, std::string_view appName) {
  return "SOFTWARE\\" + std::string(vendor) + "\\" + std::string(appName);
}

std::optional<os::reg::Hive> RootOfBranch(int32_t branch) {
  switch (branch) {
    case 0: return os::reg::Hive::LocalMachine;
    case 1: return os::reg::Hive::CurrentUser;
    default: return std::nullopt;
  }
}

std::optional<int32_t> LongFromBytes(const std::vector<uint8_t>& bytes) {
  // A value longer than four bytes cannot be a long, so the caller falls back to its default.
  if (bytes.size() > 4) return std::nullopt;
  uint32_t n = 0;
  // Bytes are assembled little-endian: {0x01, 0x02} gives 0x0201. The cast keeps the bit pattern,
  // so the stored DWORD 0xFFFFFFFB reads back as -5.
  for (size_t i = 0; i < bytes.size(); ++i) n |= uint32_t{bytes[i]} << (8 * i);
  return static_cast<int32_t>(n);
}

std::optional<std::string> TextFromBytes(const std::vector<uint8_t>& bytes, size_t bufferBytes) {
  // end stops at the first NUL or at the last byte. With a 256-byte buffer, 255 characters plus
  // NUL fit; 256 characters give end + 1 = 257, which is too many.
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  // The text and its terminator must fit; a value that ends without one gets
  // it from the zeroed buffer when there is room.
  if (bytes.size() > bufferBytes || end + 1 > bufferBytes) return std::nullopt;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string FormatDouble(double value) {
  char text[400];  // the longest "%f" of a double has 317 characters
  // to_chars does not use the global locale, so the decimal point is always '.', while fixed with
  // precision 6 matches "%f".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

double ParseDouble(std::string_view text) {
  // The C locale is created once for the process, so a host's decimal comma cannot change how
  // "2.500000" is read back.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The text is cut at its first NUL and copied, so strtod_l gets a terminated string.
  const std::string terminated(text.substr(0, text.find('\0')));
  return strtod_l(terminated.c_str(), nullptr, cLocale);
}

bool SettingsKey::Create(os::reg::Hive root, std::string_view path) {
  // The key counts as open only if creating succeeded and the key is then found. Root and path are
  // recorded even on failure.
  open_ = os::reg::CreateKey(root, path) && os::reg::KeyExists(root, path);
  root_ = root;
  path_ = path;
  return open_;
}

bool SettingsKey::Open(os::reg::Hive root, std::string_view path) {
  // No key is created here; a missing path leaves nothing open, even if another key was open
  // before.
  open_ = os::reg::KeyExists(root, path);
  root_ = root;
  path_ = path;
  return open_;
}

std::optional<std::vector<uint8_t>> SettingsKey::Read(std::string_view name) const {
  // No registry access while closed; callers then use their default.
  if (!open_) return std::nullopt;
  const auto value = os::reg::GetValue(root_, path_, name);
  if (!value) return std::nullopt;
  return os::reg::ValueData(*value);
}

SettingsKey::WriteResult SettingsKey::Write(std::string_view name, const os::reg::Value& value) {
  // A closed key gives NotOpen without touching the registry; a SetValue the registry rejects
  // gives Refused.
  if (!open_) return WriteResult::NotOpen;
  return os::reg::SetValue(root_, path_, name, value) ? WriteResult::Written : WriteResult::Refused;
}

}  // namespace cellarix
