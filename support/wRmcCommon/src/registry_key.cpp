/*
 * Implements CRegistryKey, which keeps only a root, a path and an open flag rather than any
 * handle. Open and Create just check for the key or make it, Close clears the flag, and each
 * QueryString or SetString then goes to os::reg with the stored root and path. CountCharacters
 * counts UTF-8 code points, so QueryString can apply its limit in characters rather than bytes.
 */
#include "registry_key.h"

namespace wrmccommon {

std::size_t CountCharacters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    // A byte of the form 10xxxxxx continues the character before it and is not counted. For
    // example, "é" is C3 A9: C3 counts and A9 does not, which gives 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // continuation bytes belong to the character before
  }
  return count;
}

bool CRegistryKey::Open(os::reg::Hive root, std::string_view path) {
  // Closing first means a failed Open leaves the key closed rather than still pointing at the
  // previous path.
  Close();
  if (!os::reg::KeyExists(root, path)) return false;
  root_ = root;
  path_ = path;
  open_ = true;
  return true;
}

bool CRegistryKey::Create(os::reg::Hive root, std::string_view path) {
  Close();
  // An existing key counts as success, so CreateKey is only called when the key is missing.
  if (!os::reg::KeyExists(root, path) && !os::reg::CreateKey(root, path)) return false;
  root_ = root;
  path_ = path;
  open_ = true;
  return true;
}

std::string CRegistryKey::QueryString(std::string_view name, std::string_view fallback, std::size_t maxChars) const {
  if (!open_) return std::string(fallback);
  const auto value = os::reg::GetValue(root_, path_, name);
  if (!value || (value->type != os::reg::Type::String && value->type != os::reg::Type::ExpandString)) {
    return std::string(fallback);
  }
  // The value is cut at its first NUL. With no NUL, find gives npos and the whole text is kept;
  // "GPIB0::5::INSTR\0junk" becomes "GPIB0::5::INSTR".
  std::string text = value->text.substr(0, value->text.find('\0'));
  // The limit is in characters, so 259 two-byte characters (518 bytes) still pass a maxChars of
  // 259.
  if (CountCharacters(text) > maxChars) return std::string(fallback);
  return text;
}

bool CRegistryKey::SetString(std::string_view name, std::string_view text) {
  // A closed key gives false without touching the registry.
  return open_ && os::reg::SetValue(root_, path_, name, os::reg::Value::String(std::string(text)));
}

}  // namespace wrmccommon
