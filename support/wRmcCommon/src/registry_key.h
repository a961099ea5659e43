#pragma once
// One registry key, opened or created under a root key, with REG_SZ access.
// Failures are silent, as every caller of this component wants: a read falls
// back to its default, a write is lost.
#include <string>
#include <string_view>

#include "os/registry.h"

namespace wrmccommon {

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  bool Open(os::reg::Hive root, std::string_view path);    // false when the key is missing
  bool Create(os::reg::Hive root, std::string_view path);  // creates missing keys on the way
  void Close() { open_ = false; }
  bool IsOpen() const { return open_; }

  // The REG_SZ value `name`, cut at a NUL it may hold; `fallback` when the key is
  // closed, the value is missing, is no string or is longer than `maxChars`
  // characters (the reader's buffer).
  std::string QueryString(std::string_view name, std::string_view fallback, std::size_t maxChars) const;
  bool SetString(std::string_view name, std::string_view text);

 private:
  os::reg::Hive root_ = os::reg::Hive::CurrentUser;
  std::string path_;
  bool open_ = false;
};

// Number of characters (code points) of UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);

}  // namespace wrmccommon
