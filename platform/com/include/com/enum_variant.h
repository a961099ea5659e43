#pragma once
// IEnumVARIANT, the enumerator behind For Each / _NewEnum.
#include <cstdint>
#include <vector>

#include "com/comptr.h"
#include "com/unknown.h"
#include "com/variant.h"

struct IEnumVARIANT : IUnknown {
  COM_INTERFACE(IEnumVARIANT, IUnknown, "{00020404-0000-0000-C000-000000000046}");
  // Copies up to `count` items into `items` (an array of `count` Variants):
  // S_OK when all were there, S_FALSE when fewer. `fetched` may be null.
  virtual HRESULT Next(uint32_t count, com::Variant* items, uint32_t* fetched) = 0;
  // S_FALSE when fewer than `count` items were left to skip.
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator over the same items, at the same position.
  virtual HRESULT Clone(IEnumVARIANT** result) = 0;
};

namespace com {

// An enumerator over its own copy of `items`: later changes of the collection
// the items came from do not reach it.
COM_API HRESULT CreateEnumVariant(std::vector<Variant> items, IEnumVARIANT** result);

// The enumerator as an IUnknown, as _NewEnum getters hand it out.
COM_API HRESULT CreateEnumVariant(std::vector<Variant> items, IUnknown** result);

}  // namespace com
