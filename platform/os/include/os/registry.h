#pragma once
// The system registry: hives of keys with typed values, kept as REGEDIT4 text
// files below the state root (registry/HKEY_CLASSES_ROOT.reg, ...). Every read
// sees the file as it is on disk; every change takes an exclusive file lock,
// re-reads, changes and writes the file atomically (temporary file + rename),
// so several processes can share the hives. Key paths use "\" as separator and
// compare case-insensitively, as on Windows; value names too ("" = default value).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/export.h"

namespace os::reg {

enum class Hive { ClassesRoot, LocalMachine, CurrentUser };

// Keys nest at most this deep below a hive's root (as on Windows); a deeper
// path is refused by every change and left out when a hive file holds one.
inline constexpr size_t kMaxKeyDepth = 512;

// Standard value type codes.
enum class Type : uint32_t { None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4, MultiString = 7, Qword = 11 };

struct Value {
  Type type = Type::String;
  std::string text;                   // String, ExpandString
  uint64_t number = 0;                // Dword, Qword
  std::vector<uint8_t> bytes;         // Binary
  std::vector<std::string> strings;   // MultiString

  static Value String(std::string s) { Value v; v.type = Type::String; v.text = std::move(s); return v; }
  static Value Dword(uint32_t n) { Value v; v.type = Type::Dword; v.number = n; return v; }
  bool operator==(const Value&) const = default;
};

// The bytes of a value as the registry hands them to a reader that does not
// look at its type: a string with its terminating NUL, a DWORD as four bytes
// (low first), a multi-string as NUL-ended strings and one more NUL.
OS_API std::vector<uint8_t> ValueData(const Value& value);

namespace detail {
struct KeyLines;
}

// One key of an in-memory hive: values and sub-keys, both case-insensitive by name
// but keeping the case they were created with. A key read from a hive file also
// keeps the lines of its section that the reader did not understand (a comment,
// a value in a form it cannot read), so that writing the file back keeps them as
// they stood; setting or removing a value of the name that such a line carries
// replaces the line.
class OS_API Key {
 public:
  Key* Find(std::string_view path);                 // nullptr when missing
  const Key* Find(std::string_view path) const;
  Key& Create(std::string_view path);               // creates missing keys on the way
  bool Remove(std::string_view path);               // removes the key and its whole subtree
  const Value* GetValue(std::string_view name) const;
  void SetValue(std::string_view name, Value value);
  bool RemoveValue(std::string_view name);
  std::vector<std::string> SubKeyNames() const;     // in creation order
  std::vector<std::string> ValueNames() const;
  bool Empty() const;                               // no values, no sub-keys and no kept lines
  const std::string& Name() const { return name_; }

 private:
  friend struct detail::KeyLines;
  struct KeptLine {
    std::optional<std::string> valueName;  // the name of a value line whose name could be read
    std::string text;                      // its lines in the file, without the last line end
  };
  void DropKeptLines(std::string_view valueName);

  std::string name_;
  std::vector<std::pair<std::string, Value>> values_;
  std::vector<std::unique_ptr<Key>> children_;
  std::vector<KeptLine> kept_;
  // Root key only: the lines before the first key, and the sections that are
  // not keys of this hive (another hive's key, a deletion, a key line without
  // its "]") with the lines in them.
  std::vector<std::string> keptBefore_;
  std::vector<std::string> keptAfter_;
};

// Reads: a snapshot of the hive as it is on disk now.
OS_API std::optional<Value> GetValue(Hive hive, std::string_view keyPath, std::string_view valueName);
OS_API bool KeyExists(Hive hive, std::string_view keyPath);
OS_API std::vector<std::string> SubKeyNames(Hive hive, std::string_view keyPath);
OS_API std::vector<std::string> ValueNames(Hive hive, std::string_view keyPath);

// Changes, each one atomic against other processes. A name or value that the
// file could not give back equal is refused (false, nothing written): a line
// break or NUL in a name, a key path deeper than kMaxKeyDepth, a DWORD beyond 32 bits, an empty string or a NUL
// inside a multi-string, data in fields that the value's type does not use.
OS_API bool SetValue(Hive hive, std::string_view keyPath, std::string_view valueName, const Value& value);
OS_API bool CreateKey(Hive hive, std::string_view keyPath);
OS_API bool DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName);
OS_API bool DeleteKey(Hive hive, std::string_view keyPath);   // the key and its subtree

// Several changes under one lock and one write: `edit` gets the hive's root key,
// loaded fresh under the lock; the hive is written back when `edit` returns true.
// Returns false when the hive could not be locked, read or written (also when a
// name or value is one that SetValue refuses); when
// `edit` returns false nothing is written and the result is true.
OS_API bool Edit(Hive hive, const std::function<bool(Key& root)>& edit);

// The file that holds a hive (for tests and diagnostics).
OS_API std::string HiveFile(Hive hive);

// Why the last read or change of a hive on this thread failed, naming the hive
// file (one that is no regular file or too large to be a hive, one that could
// not be locked, read or written); empty when it did not fail.
OS_API std::string LastError();

}  // namespace os::reg
