#pragma once
// Building blocks of the store's objects: a guarded property value, a link to
// another item by object and name, and the error objects of the server.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/types.h"
#include "ivi/config_store.h"

namespace ivi::config {

// Fails with `hr` and an error object of this server carrying `description`.
HRESULT Fail(HRESULT hr, const std::string& description, const IID& iid = IID_NULL);

// One property of an object. Objects are registered for both threading
// models, so every value has its own lock.
template <class T>
class Field {
 public:
  Field() = default;
  explicit Field(T initial) : value_(std::move(initial)) {}

  T Value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // The property members of the interfaces.
  HRESULT Get(T* result) const {
    if (result == nullptr) return E_POINTER;
    *result = Value();
    return S_OK;
  }
  HRESULT Put(const T& value) {
    Set(value);
    return S_OK;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};  // guarded by mutex_
};

// A Boolean option, kept as bool and handed out as VARIANT_BOOL.
class FlagField {
 public:
  explicit FlagField(bool initial) : value_(initial) {}
  bool Value() const { return value_.Value(); }
  void Set(bool value) { value_.Set(value); }
  HRESULT Get(VARIANT_BOOL* result) const {
    if (result == nullptr) return E_POINTER;
    *result = ToVariantBool(Value());
    return S_OK;
  }
  HRESULT Put(VARIANT_BOOL value) {
    Set(value != VARIANT_FALSE);
    return S_OK;
  }

 private:
  Field<bool> value_;
};

// What the store file held on one element beyond what this software reads:
// its other attributes in order (the first of each name) and its other child
// nodes as XML text. The file writes them back after the element's own, so
// that a store written by a newer or another program loses nothing here.
// Items made by this software hold none.
struct KeptXml {
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string children;

  bool operator==(const KeptXml&) const = default;
};

// A link from one item to another (a session to its software module and
// hardware asset, a logical name to its session): the object last linked and
// the name the store file keeps. After reading a file the name finds the
// object; a name that finds none stays, so the link survives a software module
// being removed and added again.
template <class Item, class ItemInterface>
class Link {
 public:
  HRESULT Get(ItemInterface** result, std::string_view what) const {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    std::lock_guard lock(mutex_);
    if (!item_) return Fail(IVICONFIG_E_NOT_FOUND, "No " + std::string(what) + " is linked" +
                                                       (name_.empty() ? "." : " (\"" + name_ + "\" is not in the store)."));
    return item_.template CopyTo<ItemInterface>(result);
  }
  HRESULT PutRef(ItemInterface* value) {
    Item* item = value != nullptr ? dynamic_cast<Item*>(value) : nullptr;
    if (value != nullptr && item == nullptr) return Fail(E_INVALIDARG, "The item was not made by this server.");
    std::lock_guard lock(mutex_);
    item_ = item;
    name_ = item != nullptr ? item->name.Value() : std::string();
    return S_OK;
  }

  // The name to write: that of the linked object, or the one read last.
  std::string Name() const {
    std::lock_guard lock(mutex_);
    return item_ ? item_->name.Value() : name_;
  }
  // As read from a file: the name and the object it found (may be null).
  void Set(std::string name, com::ComPtr<Item> item) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    item_ = std::move(item);
  }
  com::ComPtr<Item> Object() const {
    std::lock_guard lock(mutex_);
    return item_;
  }

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::string name_;
  com::ComPtr<Item> item_;
};

}  // namespace ivi::config
