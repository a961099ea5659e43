#pragma once
// IUnknown and the way interfaces declare themselves.
//
// Every interface names itself, its base interface and its IID with one macro:
//
//   struct IZelBase : IDispatch {
//     COM_INTERFACE(IZelBase, IDispatch, "{AAFC27CD-6A46-11D2-AC6E-0080ADB715F2}");
//     virtual HRESULT get_ModuleTypes(IDispatch** result) = 0;
//     ...
//   };
//
// The object base walks the `Base` chain to answer QueryInterface for every
// interface an object's interfaces derive from; `Self` lets it notice an
// interface that forgot the macro (it would inherit its base's identity).
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "com/types.h"

#define COM_INTERFACE(name, base, iidText)                                \
  using Self = name;                                                      \
  using Base = base;                                                      \
  static constexpr IID kIid = ::com::GuidFromText(iidText)

struct IUnknown {
  using Self = IUnknown;
  static constexpr IID kIid = com::GuidFromText("{00000000-0000-0000-C000-000000000046}");

  virtual HRESULT QueryInterface(const IID& iid, void** result) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects delete themselves in Release, never through an interface
};

namespace com {

// An interface type: derives from IUnknown and declares its own identity.
template <class T>
concept Interface = std::is_base_of_v<IUnknown, T> && std::is_same_v<typename T::Self, T>;

template <Interface T>
constexpr const IID& IidOf() {
  return T::kIid;
}

// Typed QueryInterface: `QueryInterface(unknown, &foo)`.
template <Interface T>
HRESULT QueryInterface(IUnknown* object, T** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (object == nullptr) return E_POINTER;
  return object->QueryInterface(IidOf<T>(), reinterpret_cast<void**>(result));
}

}  // namespace com
