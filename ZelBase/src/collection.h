#pragma once
// The collection objects: one CAtlAryCont each, exposed through an index-based
// dual interface (Item, _NewEnum, Count).
#include <cstdint>

#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "zelbase/atl_ary_cont.h"

namespace zelbase {

// Capacities of the collections.
inline constexpr int kMaxTracks = 500;
inline constexpr int kMaxModuleTypes = 256;
inline constexpr int kMaxSeries = 32;
inline constexpr int kMaxDevices = 64;
inline constexpr int kSlotCount = 32;
inline constexpr int kChannelCount = 4;

template <class Derived, class I, class T, int N>
class CollectionBase : public com::Object<Derived, com::DualImpl<I>, com::SupportErrorInfo<I>> {
 public:
  using Container = CAtlAryCont<T, N>;

  HRESULT get__NewEnum(IUnknown** result) override { return items_.NewEnum(result); }
  HRESULT get_Count(int32_t* result) override { return items_.GetCount(result); }

  Container& Items() { return items_; }
  const Container& Items() const { return items_; }

 private:
  Container items_;
};

// A collection whose Item takes a 1-based index.
template <class Derived, class I, class T, int N>
class IndexedCollection : public CollectionBase<Derived, I, T, N> {
 public:
  HRESULT get_Item(int32_t index, IDispatch** result) override { return this->Items().GetItem(index, result); }
};

// Hands `object` out as IDispatch with a new reference; `whenNull` is the
// result for a null object.
template <class T>
HRESULT HandOutDispatch(T* object, IDispatch** result, HRESULT whenNull = S_FALSE) {
  return com::HandOut<IDispatch>(object, result, whenNull);
}

}  // namespace zelbase
