#pragma once
// The string table of a library: texts by number, as resources give them.
//
//   COM_STRING_TABLE({4801, "Database file ZELDRV.LOG not found, or invalid contents."},
//                    {4802, "Cannot update ZELCFG.LOG file."});
//   std::string text = com::LoadString(4801);
//
// Each shared library has its own table (hidden per-library state).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "com/export.h"

namespace com {

class StringTable {
 public:
  void Add(uint32_t id, std::string_view text) { texts_[id] = std::string(text); }
  void AddAll(std::initializer_list<std::pair<uint32_t, std::string_view>> entries) {
    for (const auto& [id, text] : entries) Add(id, text);
  }
  // The text of `id`; empty when the table has none.
  std::string Load(uint32_t id) const {
    const auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }

 private:
  std::unordered_map<uint32_t, std::string> texts_;
};

COM_PER_LIBRARY inline StringTable& ThisStringTable() {
  static StringTable table;
  return table;
}

inline std::string LoadString(uint32_t id) { return ThisStringTable().Load(id); }

}  // namespace com

#define COM_DETAIL_CONCAT2(a, b) a##b
#define COM_DETAIL_CONCAT(a, b) COM_DETAIL_CONCAT2(a, b)

// Adds entries to the library's string table when the library is loaded.
#define COM_STRING_TABLE(...)                                                                   \
  [[maybe_unused]] static const bool COM_DETAIL_CONCAT(comStringTable_, __COUNTER__) =          \
      (::com::ThisStringTable().AddAll({__VA_ARGS__}), true)
