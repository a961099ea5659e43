#pragma once
// IClassFactory and the generic class factory of Object-derived classes.
#include <cstdint>

#include "com/object.h"
#include "com/unknown.h"

struct IClassFactory : IUnknown {
  COM_INTERFACE(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}");
  // CLASS_E_NOAGGREGATION when `outer` is not null (no class here aggregates).
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** result) = 0;
  // Keeps the library's DllCanUnloadNow answering S_FALSE while locked.
  virtual HRESULT LockServer(bool lock) = 0;
};

namespace com {

// Creates T (new, then FinalConstruct when T has one, then QueryInterface).
template <class T>
class ClassFactory : public Object<ClassFactory<T>, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateObject<T>(iid, result);
  }
  HRESULT LockServer(bool lock) override {
    if (lock) {
      LockModule();
    } else {
      UnlockModule();
    }
    return S_OK;
  }
};

// What a server's DllGetClassObject hands out for class T.
template <class T>
HRESULT CreateClassFactory(const IID& iid, void** result) {
  return CreateObject<ClassFactory<T>>(iid, result);
}

}  // namespace com
