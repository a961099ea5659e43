#pragma once
// The store's collections: 1-based lists of items that are found by index or
// by name (without regard to ASCII case), and published-API lists that are
// found by name, version and type.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/dispatch.h"
#include "com/enum_variant.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/variant.h"
#include "fields.h"
#include "os/ascii_case.h"

namespace ivi::config {

// The items of one collection under one lock.
template <class Item>
class ItemList {
 public:
  using Items = std::vector<com::ComPtr<Item>>;

  Items Snapshot() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  void Replace(Items items) {
    std::lock_guard lock(mutex_);
    items_.swap(items);
  }
  int32_t Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(items_.size());
  }
  // The item at a 1-based index, null when out of range.
  com::ComPtr<Item> At(int32_t index) const {
    std::lock_guard lock(mutex_);
    if (index < 1 || static_cast<size_t>(index) > items_.size()) return nullptr;
    return items_[static_cast<size_t>(index - 1)];
  }
  template <class Match>
  com::ComPtr<Item> Find(const Match& match) const {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) {
      if (match(*item)) return item;
    }
    return nullptr;
  }
  // Appends `item` unless an item matches (false then).
  template <class Match>
  bool AddUnless(com::ComPtr<Item> item, const Match& match) {
    std::lock_guard lock(mutex_);
    for (const auto& existing : items_) {
      if (match(*existing)) return false;
    }
    items_.push_back(std::move(item));
    return true;
  }
  // Removes the first item that matches; false when none does.
  template <class Match>
  bool RemoveFirst(const Match& match) {
    std::lock_guard lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (match(**it)) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  bool RemoveAt(int32_t index) {
    std::lock_guard lock(mutex_);
    if (index < 1 || static_cast<size_t>(index) > items_.size()) return false;
    items_.erase(items_.begin() + (index - 1));
    return true;
  }

 private:
  mutable std::mutex mutex_;
  Items items_;  // guarded by mutex_
};

// What Item and Remove were given: a name (any text) or a 1-based index (any number).
struct ItemKey {
  bool byName = false;
  std::string name;
  int32_t index = 0;
};
HRESULT ParseItemKey(const com::Variant& nameOrIndex, ItemKey* key, const IID& iid);
// An optional argument that was left out (or passed as Empty/Null) matches anything.
bool IsLeftOut(const com::Variant& value);

// The failure of a lookup that found nothing.
HRESULT NotFound(std::string_view kind, const ItemKey& key, int32_t count, const IID& iid);

// A collection of items that have a Name (kKind names the kind in messages).
template <class CollectionInterface, class ItemInterface, class Item>
class CNamedCollection : public com::Object<CNamedCollection<CollectionInterface, ItemInterface, Item>,
                                            com::DualImpl<CollectionInterface>,
                                            com::SupportErrorInfo<CollectionInterface>> {
 public:
  HRESULT get_Item(const com::Variant& nameOrIndex, ItemInterface** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    ItemKey key;
    if (HRESULT hr = ParseItemKey(nameOrIndex, &key, kIid); FAILED(hr)) return hr;
    com::ComPtr<Item> item = key.byName ? FindByName(key.name) : list_.At(key.index);
    if (!item) return NotFound(Item::kKind, key, list_.Count(), kIid);
    return item.template CopyTo<ItemInterface>(result);
  }
  HRESULT get__NewEnum(IUnknown** result) override {
    std::vector<com::Variant> items;
    for (const auto& item : list_.Snapshot()) items.emplace_back(static_cast<IDispatch*>(static_cast<ItemInterface*>(item.Get())));
    return com::CreateEnumVariant(std::move(items), result);
  }
  HRESULT get_Count(int32_t* result) override {
    if (result == nullptr) return E_POINTER;
    *result = list_.Count();
    return S_OK;
  }
  HRESULT Add(ItemInterface* value) override {
    Item* item = value != nullptr ? dynamic_cast<Item*>(value) : nullptr;
    if (item == nullptr) {
      return Fail(E_INVALIDARG, value == nullptr ? "No item was given." : "The item was not made by this server.", kIid);
    }
    const std::string name = item->name.Value();
    if (name.empty()) return Fail(E_INVALIDARG, "A " + std::string(Item::kKind) + " needs a name.", kIid);
    if (!list_.AddUnless(com::ComPtr<Item>(item), NameIs(name))) {
      return Fail(IVICONFIG_E_ALREADY_EXISTS,
                  "A " + std::string(Item::kKind) + " named \"" + name + "\" is already in the collection.", kIid);
    }
    return S_OK;
  }
  HRESULT Remove(const com::Variant& nameOrIndex) override {
    ItemKey key;
    if (HRESULT hr = ParseItemKey(nameOrIndex, &key, kIid); FAILED(hr)) return hr;
    const bool removed = key.byName ? list_.RemoveFirst(NameIs(key.name)) : list_.RemoveAt(key.index);
    return removed ? S_OK : NotFound(Item::kKind, key, list_.Count(), kIid);
  }

  com::ComPtr<Item> FindByName(std::string_view name) const { return list_.Find(NameIs(name)); }
  ItemList<Item>& List() { return list_; }
  const ItemList<Item>& List() const { return list_; }

 private:
  static constexpr const IID& kIid = CollectionInterface::kIid;

  static auto NameIs(std::string_view name) {
    return [name = std::string(name)](const Item& item) { return os::EqualsIgnoringCase(item.name.Value(), name); };
  }

  ItemList<Item> list_;
};

}  // namespace ivi::config
