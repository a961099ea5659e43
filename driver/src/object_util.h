#pragma once
// Creation of the control's own sub-objects.
#include "com/object.h"

namespace rmc7300 {

// Makes T and runs its FinalConstruct; null when either fails.
template <class T, class... Args>
com::ComPtr<T> MakeConstructed(Args&&... args) {
  com::ComPtr<T> object = com::MakeObject<T>(std::forward<Args>(args)...);
  if (object && FAILED(object->FinalConstruct())) object.Reset();
  return object;
}

// Hands out `object` as IDispatch with a new reference.
template <class T>
HRESULT ReturnDispatch(T* object, IDispatch** result) {
  return com::HandOut<IDispatch>(object, result);
}

}  // namespace rmc7300
