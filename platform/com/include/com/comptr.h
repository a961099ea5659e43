#pragma once
// ComPtr<T>: a smart pointer that holds one reference on a COM interface.
#include <utility>

#include "com/unknown.h"

namespace com {

// Hands out a new reference to `object` as interface I through an out
// parameter: E_POINTER for a null out parameter; a null object is handed out
// as null with the result `whenNull`.
template <class I, class T>
HRESULT HandOut(T* object, I** result, HRESULT whenNull = S_OK) {
  if (result == nullptr) return E_POINTER;
  *result = static_cast<I*>(object);
  if (object == nullptr) return whenNull;
  (*result)->AddRef();
  return S_OK;
}

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on `p`.
  ComPtr(T* p) : p_(p) { InternalAddRef(); }
  ComPtr(const ComPtr& other) : p_(other.p_) { InternalAddRef(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  ComPtr(const ComPtr<U>& other) : p_(other.Get()) { InternalAddRef(); }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  ComPtr(ComPtr<U>&& other) noexcept : p_(other.Detach()) {}
  ~ComPtr() { InternalRelease(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Takes over a reference the caller already owns (no AddRef).
  void Attach(T* p) {
    InternalRelease();
    p_ = p;
  }
  // Gives the reference up to the caller (no Release).
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() { InternalRelease(); }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // For out parameters: releases what is held and hands out the slot.
  T** Put() {
    InternalRelease();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // The slot itself, without releasing (for code that knows it is empty).
  T** GetAddressOf() { return &p_; }

  // Hands out a new reference through an out parameter (E_POINTER for null).
  template <class U>
    requires std::is_convertible_v<T*, U*>
  HRESULT CopyTo(U** result) const {
    return HandOut<U>(p_, result);
  }

  // QueryInterface for another interface.
  template <Interface U>
  HRESULT As(ComPtr<U>& result) const {
    if (p_ == nullptr) {
      result.Reset();
      return E_POINTER;
    }
    return p_->QueryInterface(IidOf<U>(), result.PutVoid());
  }
  template <Interface U>
  ComPtr<U> As() const {
    ComPtr<U> result;
    As(result);
    return result;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  void InternalAddRef() {
    if (p_ != nullptr) p_->AddRef();
  }
  void InternalRelease() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  T* p_ = nullptr;
};

// Wraps a pointer that already carries a reference (no AddRef).
template <class T>
ComPtr<T> Attach(T* p) {
  ComPtr<T> result;
  result.Attach(p);
  return result;
}

}  // namespace com
