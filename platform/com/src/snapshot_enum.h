#pragma once
// The enumerators of the runtime (IEnumVARIANT, IEnumConnections,
// IEnumConnectionPoints) over a snapshot of items. The items are shared
// (read-only) between an enumerator and its clones; each has its own position.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "com/object.h"

namespace com::detail {

// A snapshot enumerator of interface E over items of type Item, handed out
// through `Hand` (which adds the receiver's reference where there is one).
template <class E, class Item, class Out, void (*Hand)(const Item&, Out*)>
class SnapshotEnum : public Object<SnapshotEnum<E, Item, Out, Hand>, E> {
 public:
  SnapshotEnum(std::shared_ptr<const std::vector<Item>> items, size_t position)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(uint32_t count, Out* out, uint32_t* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (count > 0 && out == nullptr) return E_POINTER;
    uint32_t done = 0;
    while (done < count && position_ < items_->size()) Hand((*items_)[position_++], &out[done++]);
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    const size_t left = items_->size() - position_;
    position_ += count > left ? left : count;
    return count > left ? S_FALSE : S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(E** result) override { return CreateObject<E, SnapshotEnum>(result, items_, position_); }

 private:
  std::shared_ptr<const std::vector<Item>> items_;
  size_t position_;
};

}  // namespace com::detail
