#pragma once
// The driver's owning collections: a fixed capacity, 1-based indexes, and a
// find by name without regard to ASCII case. Items answer Name().
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "os/ascii_case.h"

namespace ivicom {

template <class T, size_t Capacity = 256>
class CNamedCollection {
 public:
  static constexpr size_t kCapacity = Capacity;

  // Puts the item at the end; false for a null item or a full collection.
  bool Add(std::unique_ptr<T> item) {
    if (!item || items_.size() >= Capacity) return false;
    items_.push_back(std::move(item));
    return true;
  }
  // Inserts before the 1-based `index`, or adds when the index is past the end.
  bool Insert(std::unique_ptr<T> item, size_t index) {
    if (index < 1 || index > items_.size()) return Add(std::move(item));
    if (!item || items_.size() >= Capacity) return false;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index - 1), std::move(item));
    return true;
  }
  // Deletes the item at the 1-based `index` and closes the gap.
  bool Remove(size_t index) {
    if (index < 1 || index > items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index - 1));
    return true;
  }
  void RemoveAll() { items_.clear(); }

  size_t Count() const { return items_.size(); }
  // The item at the 1-based `index`; null outside 1..Count().
  T* Item(size_t index) const { return index >= 1 && index <= items_.size() ? items_[index - 1].get() : nullptr; }
  // The first item whose name equals `name` without regard to case; null when none.
  T* Find(std::string_view name) const {
    for (const auto& item : items_)
      if (os::EqualsIgnoringCase(item->Name(), name)) return item.get();
    return nullptr;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace ivicom
