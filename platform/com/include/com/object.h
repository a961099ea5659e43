#pragma once
// The object base: reference counting, QueryInterface over the listed
// interfaces and their base chains, and the library's live-object count.
//
//   class CTrack : public com::Object<CTrack, com::DualImpl<ITrack>, com::SupportErrorInfo<ITrack>> {
//     ...
//   };
//   com::ComPtr<CTrack> track = com::MakeObject<CTrack>(...);
//
// Objects start with a reference count of 0; the first caller or container that
// takes the object adds the first reference, and the last Release deletes it.
// A listed type is either an interface or an implementation mix-in that names the
// interface it implements with `using ImplementsInterface = I;` (DualImpl,
// SupportErrorInfo, ...). A class may answer further interfaces (for example by
// passing a query on to another object) by defining
//   HRESULT QueryInterfaceMore(const IID& iid, void** result);
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "com/comptr.h"
#include "com/unknown.h"

namespace com {

namespace detail {

// Live objects and server locks of the library that includes this header. Hidden,
// so every shared library has its own pair (DllCanUnloadNow is per library).
struct ModuleCounts {
  std::atomic<long> objects{0};
  std::atomic<long> locks{0};
};
COM_PER_LIBRARY inline ModuleCounts moduleCounts;

// The interface a listed type stands for.
template <class L>
struct ListedInterface {
  static_assert(Interface<L>, "a listed interface must declare itself with COM_INTERFACE");
  using type = L;
};
template <class L>
  requires requires { typename L::ImplementsInterface; }
struct ListedInterface<L> {
  using type = typename L::ImplementsInterface;
};

template <class T>
concept HasBase = requires { typename T::Base; };

// A base that the chain walk still compares: any but IUnknown.
template <class T>
concept HasBaseToWalk = HasBase<T> && !std::is_same_v<typename T::Base, IUnknown>;

// Walks I, I::Base, I::Base::Base ... and answers when `iid` matches one of
// them. IUnknown, the end of every chain, is left out: QueryInterface answers
// it before it walks the listed interfaces.
template <class I>
bool MatchesChain(const IID& iid) {
  if (iid == I::kIid) return true;
  if constexpr (HasBaseToWalk<I>) {
    static_assert(Interface<typename I::Base> && std::is_base_of_v<typename I::Base, I>,
                  "an interface's Base must be an interface it derives from");
    return MatchesChain<typename I::Base>(iid);
  } else {
    return false;
  }
}

}  // namespace detail

// Live objects of the calling library (instances of Object<> made by its code).
inline long LiveObjectCount() { return detail::moduleCounts.objects.load(); }
// LockServer counts of the calling library.
inline void LockModule() { ++detail::moduleCounts.locks; }
inline void UnlockModule() { --detail::moduleCounts.locks; }
// What DllCanUnloadNow answers: S_OK when no object is alive and no lock is held.
inline HRESULT ModuleCanUnloadNow() {
  return detail::moduleCounts.objects.load() == 0 && detail::moduleCounts.locks.load() == 0 ? S_OK : S_FALSE;
}

template <class Derived, class... Listed>
class Object : public Listed... {
  static_assert(sizeof...(Listed) > 0, "an object implements at least one interface");

 public:
  Object() { ++detail::moduleCounts.objects; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { --detail::moduleCounts.objects; }

  // IUnknown (the identity, whatever interface is asked), then the listed
  // interfaces in their order, then the extension hook. The identifier is
  // read once into a local, so its compares need no reload after a store.
  HRESULT QueryInterface(const IID& iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    const IID wanted = iid;
    void* found = nullptr;
    if (wanted == IUnknown::kIid) {
      found = Identity();
    } else if (!(TryListed<Listed>(wanted, found) || ...)) {
      *result = nullptr;
      return static_cast<Derived*>(this)->QueryInterfaceMore(wanted, result);
    }
    AddRef();
    *result = found;
    return S_OK;
  }

  // A new reference is only ever made from one the caller holds, so the
  // increment needs no ordering; the decrement orders every use of the object
  // before the last one and the delete after it.
  uint32_t AddRef() override { return static_cast<uint32_t>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }

  // A reference made from a pointer the caller holds no reference through (a
  // back pointer): taken only while the object still has one, so that an
  // object on its way out is never revived. False when it had none.
  bool TryAddRef() {
    long refs = refs_.load(std::memory_order_relaxed);
    while (refs > 0)
      if (refs_.compare_exchange_weak(refs, refs + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    return false;
  }

  uint32_t Release() override {
    const long remaining = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return static_cast<uint32_t>(remaining);
  }

  // The object's identity: the IUnknown of its first interface.
  IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

  // Default of the extension hook: nothing more.
  HRESULT QueryInterfaceMore(const IID&, void**) { return E_NOINTERFACE; }

 protected:
  long RefCount() const { return refs_.load(); }

 private:
  template <class First_, class...>
  struct FirstOf {
    using type = First_;
  };
  using First = typename FirstOf<Listed...>::type;

  template <class L>
  bool TryListed(const IID& iid, void*& result) {
    using I = typename detail::ListedInterface<L>::type;
    if (!detail::MatchesChain<I>(iid)) return false;
    // The pointer handed out is the listed part's view as I; a base in the chain
    // shares its address in single inheritance.
    result = static_cast<I*>(static_cast<L*>(this));
    return true;
  }

  std::atomic<long> refs_{0};
};

// Creates an object with `new` and hands it out with one reference.
// Null when memory runs out.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  T* raw = new (std::nothrow) T(std::forward<Args>(args)...);
  return ComPtr<T>(raw);
}

// Creates an object and queries it for `iid` (E_OUTOFMEMORY, E_NOINTERFACE, ...).
// When T defines `HRESULT FinalConstruct()`, it runs first and its failure is returned.
template <class T, class... Args>
HRESULT CreateObject(const IID& iid, void** result, Args&&... args) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  ComPtr<T> object = MakeObject<T>(std::forward<Args>(args)...);
  if (!object) return E_OUTOFMEMORY;
  if constexpr (requires(T& t) { { t.FinalConstruct() } -> std::same_as<HRESULT>; }) {
    const HRESULT hr = object->FinalConstruct();
    if (FAILED(hr)) return hr;
  }
  return object->QueryInterface(iid, result);
}

template <Interface I, class T, class... Args>
HRESULT CreateObject(I** result, Args&&... args) {
  return CreateObject<T>(IidOf<I>(), reinterpret_cast<void**>(result), std::forward<Args>(args)...);
}

}  // namespace com
