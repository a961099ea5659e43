#pragma once
// IDispatch (late binding), dispatch tables for dual interfaces and the client
// helpers that call an object by DISPID or by member name.
//
// Server side: a dual interface gets a table that maps DISPIDs and names to its
// vtable members. Declare `const com::DispatchTable& DispatchTableOf(IZelBase*);`
// next to the interface (same namespace, found by argument-dependent lookup) and
// define it in one source file of the server:
//
//   const com::DispatchTable& DispatchTableOf(IZelBase*) {
//     static const com::DispatchTable table = com::DispatchTable::Build<IZelBase>({
//         com::Get(1, "ModuleTypes", &IZelBase::get_ModuleTypes),
//         com::Method(5, "Initialize", &IZelBase::Initialize),
//         com::Method(6, "GetModuleTypeFromId", &IZelBase::GetModuleTypeFromId),
//     });
//     return table;
//   }
//
// and an object lists `com::DualImpl<IZelBase>` to have IDispatch answered from it.
// Arguments arrive in natural left-to-right order and are converted to each
// member's parameter types with Variant::ChangeType; a trailing non-const pointer
// parameter (other than an interface pointer) is the [out, retval] result.
// A `const Variant&` parameter is optional: when the caller leaves it out it
// receives Variant::Missing().
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "com/types.h"
#include "com/unknown.h"
#include "com/variant.h"

// Invoke flags.
inline constexpr uint16_t DISPATCH_METHOD = 0x1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

struct IDispatch : IUnknown {
  COM_INTERFACE(IDispatch, IUnknown, "{00020400-0000-0000-C000-000000000046}");

  // The DISPID of a member name (case-insensitive); DISP_E_UNKNOWNNAME when none.
  virtual HRESULT GetIDsOfNames(const std::string& name, DISPID* id) = 0;
  // Calls a member. `args` in natural order (for a put, the new value last);
  // `result` may be null. Returns the member's own HRESULT (its error object stays
  // set on the thread), or DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
  // DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_PARAMNOTOPTIONAL when the call
  // does not fit the member.
  virtual HRESULT Invoke(DISPID id, uint16_t flags, const std::vector<com::Variant>& args, com::Variant* result) = 0;
};

namespace com {

enum class MemberKind : uint8_t { Method, Get, Put, PutRef };

namespace detail {

template <class T>
struct MemberTraits;
template <class C, class... P>
struct MemberTraits<HRESULT (C::*)(P...)> {
  using Class = C;
  using Params = std::tuple<P...>;
  static constexpr size_t kCount = sizeof...(P);
};

// A pointer parameter whose target is not an interface (T*, I**) is an out value.
template <class P>
constexpr bool IsOutParam() {
  if constexpr (!std::is_pointer_v<P>) {
    return false;
  } else {
    using T = std::remove_pointer_t<P>;
    return !std::is_const_v<T> && !std::is_base_of_v<IUnknown, T>;
  }
}

template <class Params>
constexpr bool HasRetval() {
  constexpr size_t n = std::tuple_size_v<Params>;
  if constexpr (n == 0) {
    return false;
  } else {
    return IsOutParam<std::tuple_element_t<n - 1, Params>>();
  }
}

template <class T>
constexpr VARTYPE VarTypeOf() {
  if constexpr (std::is_same_v<T, int8_t>) return VT_I1;
  else if constexpr (std::is_same_v<T, uint8_t>) return VT_UI1;
  else if constexpr (std::is_same_v<T, int16_t>) return VT_I2;
  else if constexpr (std::is_same_v<T, uint16_t>) return VT_UI2;
  else if constexpr (std::is_same_v<T, int32_t>) return VT_I4;
  else if constexpr (std::is_same_v<T, uint32_t>) return VT_UI4;
  else if constexpr (std::is_same_v<T, int64_t>) return VT_I8;
  else if constexpr (std::is_same_v<T, float>) return VT_R4;
  else if constexpr (std::is_same_v<T, double>) return VT_R8;
  else if constexpr (std::is_same_v<T, VARIANT_BOOL>) return VT_BOOL;
  else if constexpr (std::is_same_v<T, std::string>) return VT_BSTR;
  else static_assert(sizeof(T) == 0, "parameter type not supported by the dispatch table");
}

// How an in-parameter of type P is held during the call.
template <class P>
struct InArg {
  using Value = std::remove_cvref_t<P>;
  static constexpr bool kOptional = std::is_same_v<Value, Variant>;

  HRESULT From(const Variant& v) {
    if constexpr (std::is_same_v<Value, Variant>) {
      value = v;
      return S_OK;
    } else {
      if (v.IsMissing()) return DISP_E_PARAMNOTOPTIONAL;
      Variant converted;
      const HRESULT hr = v.ChangeType(VarTypeOf<Value>(), &converted);
      if (FAILED(hr)) return hr;
      value = Extract(converted);
      return S_OK;
    }
  }
  void SetMissing() {
    if constexpr (kOptional) value = Variant::Missing();
  }
  P Pass() { return value; }

  static Value Extract(const Variant& v) {
    if constexpr (std::is_same_v<Value, int8_t>) return v.GetI1();
    else if constexpr (std::is_same_v<Value, uint8_t>) return v.GetUI1();
    else if constexpr (std::is_same_v<Value, int16_t>) return v.GetI2();
    else if constexpr (std::is_same_v<Value, uint16_t>) return v.GetUI2();
    else if constexpr (std::is_same_v<Value, int32_t>) return v.GetI4();
    else if constexpr (std::is_same_v<Value, uint32_t>) return v.GetUI4();
    else if constexpr (std::is_same_v<Value, int64_t>) return v.GetI8();
    else if constexpr (std::is_same_v<Value, float>) return v.GetR4();
    else if constexpr (std::is_same_v<Value, double>) return v.GetR8();
    else if constexpr (std::is_same_v<Value, VARIANT_BOOL>) return v.GetBool();
    else return v.GetString();
  }

  Value value{};
};

// Interface pointers: an object argument queried for the interface (Nothing,
// EMPTY or a null object gives null); held for the duration of the call.
template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct InArg<I*> {
  static constexpr bool kOptional = false;

  HRESULT From(const Variant& v) {
    IUnknown* object = nullptr;
    if (v.Type() == VT_DISPATCH) {
      object = v.GetDispatch();
    } else if (v.Type() == VT_UNKNOWN) {
      object = v.GetUnknown();
    } else if (v.Type() != VT_EMPTY && v.Type() != VT_NULL) {
      return DISP_E_TYPEMISMATCH;
    }
    if (object == nullptr) return S_OK;
    return object->QueryInterface(I::kIid, value.PutVoid()) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
  }
  void SetMissing() {}
  I* Pass() { return value.Get(); }

  ComPtr<I> value;
};

// The [out, retval] slot of type T* and its conversion into a Variant.
template <class T>
struct OutArg {
  T value{};
  T* Pass() { return &value; }
  Variant Take() { return Variant(std::move(value)); }
  void Discard() {}
};
template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct OutArg<I*> {
  I* value = nullptr;
  I** Pass() { return &value; }
  Variant Take() {
    I* p = std::exchange(value, nullptr);
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      return Variant::AttachDispatch(static_cast<IDispatch*>(p));
    } else {
      return Variant::AttachUnknown(static_cast<IUnknown*>(p));
    }
  }
  void Discard() {
    if (I* p = std::exchange(value, nullptr)) p->Release();
  }
};

template <class I, class F, size_t... In>
HRESULT CallMember(F fn, void* object, const std::vector<Variant>& args, Variant* result,
                   std::index_sequence<In...>) {
  using Traits = MemberTraits<F>;
  using Params = typename Traits::Params;
  constexpr bool kRetval = HasRetval<Params>();
  constexpr size_t kIn = sizeof...(In);

  if (args.size() > kIn) return DISP_E_BADPARAMCOUNT;
  std::tuple<InArg<std::tuple_element_t<In, Params>>...> in;
  HRESULT hr = S_OK;
  [[maybe_unused]] auto convert = [&](auto& slot, size_t index) {
    if (FAILED(hr)) return;
    if (index < args.size()) {
      hr = slot.From(args[index]);
    } else if constexpr (std::remove_reference_t<decltype(slot)>::kOptional) {
      slot.SetMissing();
    } else {
      hr = DISP_E_BADPARAMCOUNT;
    }
  };
  (convert(std::get<In>(in), In), ...);
  if (FAILED(hr)) return hr;

  auto* target = static_cast<typename Traits::Class*>(static_cast<I*>(object));
  if constexpr (kRetval) {
    OutArg<std::remove_pointer_t<std::tuple_element_t<kIn, Params>>> out;
    hr = (target->*fn)(std::get<In>(in).Pass()..., out.Pass());
    if (SUCCEEDED(hr) && result != nullptr) {
      *result = out.Take();
    } else {
      out.Discard();
    }
  } else {
    hr = (target->*fn)(std::get<In>(in).Pass()...);
  }
  return hr;
}

}  // namespace detail

// One member as written in a table: made by Get, Put, PutRef and Method.
template <class F>
struct MemberSpec {
  DISPID id;
  std::string_view name;
  MemberKind kind;
  F fn;
};

template <class F>
MemberSpec<F> Method(DISPID id, std::string_view name, F fn) {
  return {id, name, MemberKind::Method, fn};
}
template <class F>
MemberSpec<F> Get(DISPID id, std::string_view name, F fn) {
  return {id, name, MemberKind::Get, fn};
}
template <class F>
MemberSpec<F> Put(DISPID id, std::string_view name, F fn) {
  return {id, name, MemberKind::Put, fn};
}
template <class F>
MemberSpec<F> PutRef(DISPID id, std::string_view name, F fn) {
  return {id, name, MemberKind::PutRef, fn};
}

// Not exported as a whole: its templates are instantiated in each server and
// stay private to it; only the lookup members live in the runtime library.
class DispatchTable {
 public:
  // Calls the member on `object`, an interface pointer of the table's interface.
  using Invoker = std::function<HRESULT(void* object, const std::vector<Variant>& args, Variant* result)>;

  struct Row {
    DISPID id;
    std::string name;
    MemberKind kind;
    Invoker invoke;
  };

  // A table entry for interface I, made from a MemberSpec of I or of a base of I.
  template <Interface I>
  struct Entry {
    template <class F>
    Entry(MemberSpec<F> spec)  // NOLINT: implicit on purpose, for the braced list
        : row{spec.id, std::string(spec.name), spec.kind, MakeInvoker(spec.fn)} {
      static_assert(std::is_base_of_v<typename detail::MemberTraits<F>::Class, I>,
                    "a table member must belong to the interface or one of its bases");
    }
    template <class F>
    static Invoker MakeInvoker(F fn) {
      using Traits = detail::MemberTraits<F>;
      constexpr size_t kIn = Traits::kCount - (detail::HasRetval<typename Traits::Params>() ? 1 : 0);
      return [fn](void* object, const std::vector<Variant>& args, Variant* result) {
        return detail::CallMember<I>(fn, object, args, result, std::make_index_sequence<kIn>());
      };
    }
    Row row;
  };

  template <Interface I>
  static DispatchTable Build(std::initializer_list<Entry<I>> entries) {
    DispatchTable table(IidOf<I>());
    for (const auto& entry : entries) table.rows_.push_back(entry.row);
    return table;
  }

  explicit DispatchTable(const IID& iid) : iid_(iid) {}

  const IID& Iid() const { return iid_; }
  const std::vector<Row>& Rows() const { return rows_; }

  // Case-insensitive name lookup; DISP_E_UNKNOWNNAME when no member has it.
  COM_API HRESULT GetIDOfName(std::string_view name, DISPID* id) const;
  // Picks the member by DISPID and flags (a put for PROPERTYPUT/PUTREF, else a
  // method when METHOD is set, else a get when PROPERTYGET is set) and calls it.
  COM_API HRESULT Invoke(void* object, DISPID id, uint16_t flags, const std::vector<Variant>& args,
                         Variant* result) const;

 private:
  IID iid_;
  std::vector<Row> rows_;
};

// Implements IDispatch for interface I from the table that
// `DispatchTableOf(I*)` (found next to I) returns.
template <Interface I>
class DualImpl : public I {
 public:
  using ImplementsInterface = I;

  HRESULT GetIDsOfNames(const std::string& name, DISPID* id) override {
    return Table().GetIDOfName(name, id);
  }
  HRESULT Invoke(DISPID id, uint16_t flags, const std::vector<Variant>& args, Variant* result) override {
    return Table().Invoke(static_cast<I*>(this), id, flags, args, result);
  }

 private:
  static const DispatchTable& Table() { return DispatchTableOf(static_cast<I*>(nullptr)); }
};

// Client helpers for late-bound calls. A null object gives E_POINTER.
COM_API HRESULT InvokeByDispid(IDispatch* object, DISPID id, uint16_t flags, const std::vector<Variant>& args = {},
                               Variant* result = nullptr);
COM_API HRESULT GetIdOfName(IDispatch* object, std::string_view name, DISPID* id);
// Property get by name; `args` are the property's indexes, if any.
COM_API HRESULT GetProperty(IDispatch* object, std::string_view name, Variant* result,
                            const std::vector<Variant>& args = {});
// Property put by name; `args` are the property's indexes, the value goes last.
COM_API HRESULT PutProperty(IDispatch* object, std::string_view name, const Variant& value,
                            const std::vector<Variant>& args = {});
COM_API HRESULT CallMethod(IDispatch* object, std::string_view name, const std::vector<Variant>& args = {},
                           Variant* result = nullptr);

}  // namespace com
