#pragma once
// CAtlAryCont: the owning, fixed-capacity, 1-based collection that every
// collection object of the database and of the controller control is built on.
//
// It holds up to N references to items of class T (a COM object whose IDispatch
// is unambiguous); an entry may be null (an empty channel). Adding an entry
// takes a reference on it, removing one releases it. The capacity is a hard
// limit: an entry beyond it is refused, never written past the end.
//
// _NewEnum hands out an enumerator over a copy of the entries (the snapshot), so
// later changes of the collection do not reach an enumeration in progress; a
// null entry enumerates as the integer 0. The collection keeps the last snapshot
// (and its references) until the next one or its own end.
//
// Header-only; it needs nothing but the COM runtime.
#include <cstdint>
#include <vector>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/enum_variant.h"
#include "com/types.h"
#include "com/variant.h"

template <class T, int N>
class CAtlAryCont {
  static_assert(N > 0, "a collection holds at least one entry");

 public:
  CAtlAryCont() = default;
  CAtlAryCont(const CAtlAryCont&) = delete;
  CAtlAryCont& operator=(const CAtlAryCont&) = delete;

  virtual ~CAtlAryCont() {
    RemoveAll();
    snapshot_.clear();
  }

  // Appends `item` (null allowed) at position Count + 1. False, and nothing
  // changes, when the collection is full.
  virtual bool Add(T* item) {
    if (Count() >= N) return false;
    items_.push_back(item);
    AddRefItem(item);
    return true;
  }

  // Stores `item` at `index`, moving the entries from there on up by one; an
  // index beyond Count appends. False, and nothing changes, for an index below 1
  // and when the collection is full.
  virtual bool Insert(T* item, int index) {
    if (index < 1) return false;
    if (index > Count()) return Add(item);
    if (Count() >= N) return false;
    items_.insert(items_.begin() + (index - 1), item);
    AddRefItem(item);
    return true;
  }

  // Releases the entry at `index` and closes the gap. False for an index
  // outside 1..Count.
  virtual bool Remove(int index) {
    if (index < 1 || index > Count()) return false;
    T* item = items_[static_cast<size_t>(index - 1)];
    items_.erase(items_.begin() + (index - 1));
    ReleaseItem(item);
    return true;
  }

  virtual void RemoveAll() {
    std::vector<T*> old;
    old.swap(items_);  // the releases may run destructors; the list is consistent first
    for (T* item : old) ReleaseItem(item);
  }

  // The entry at `index` without a new reference; null for an empty entry and
  // for an index outside 1..Count.
  virtual T* GetAt(int index) const {
    if (index < 1 || index > Count()) return nullptr;
    return items_[static_cast<size_t>(index - 1)];
  }

  int Count() const { return static_cast<int>(items_.size()); }
  static constexpr int Capacity() { return N; }
  bool Full() const { return Count() >= N; }

  // Replaces the snapshot by the current entries: each entry's IDispatch, or the
  // integer 0 for a null entry.
  void FillSnapshot() {
    snapshot_.clear();
    snapshot_.reserve(items_.size());
    for (T* item : items_) {
      if (item != nullptr) {
        snapshot_.emplace_back(static_cast<IDispatch*>(item));
      } else {
        snapshot_.emplace_back(int32_t{0});
      }
    }
  }

  // The collection's Item getter: E_INVALIDARG for an index outside 1..Count;
  // the entry's IDispatch with S_OK, or null with S_FALSE for an empty entry.
  HRESULT GetItem(int32_t index, IDispatch** result) const {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (index < 1 || index > Count()) return E_INVALIDARG;
    return com::HandOut<IDispatch>(items_[static_cast<size_t>(index - 1)], result, S_FALSE);
  }

  // The collection's _NewEnum getter: a new enumerator over a copy of the snapshot.
  HRESULT NewEnum(IUnknown** result) {
    FillSnapshot();
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return com::CreateEnumVariant(std::vector<com::Variant>(snapshot_.begin(), snapshot_.end()), result);
  }

  HRESULT GetCount(int32_t* result) const {
    if (result == nullptr) return E_POINTER;
    *result = Count();
    return S_OK;
  }

 private:
  static void AddRefItem(T* item) {
    if (item != nullptr) item->AddRef();
  }
  static void ReleaseItem(T* item) {
    if (item != nullptr) item->Release();
  }

  // Grows with the entries up to N; the capacity, not the allocation, is fixed.
  std::vector<T*> items_;
  std::vector<com::Variant> snapshot_;
};
