#include "com/dispatch.h"

#include "os/ascii_case.h"

namespace com {

HRESULT DispatchTable::GetIDOfName(std::string_view name, DISPID* id) const {
  if (id == nullptr) return E_POINTER;
  for (const Row& row : rows_) {
    if (os::EqualsIgnoringCase(row.name, name)) {
      *id = row.id;
      return S_OK;
    }
  }
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchTable::Invoke(void* object, DISPID id, uint16_t flags, const std::vector<Variant>& args,
                              Variant* result) const {
  const Row* method = nullptr;
  const Row* get = nullptr;
  const Row* put = nullptr;
  const Row* putRef = nullptr;
  for (const Row& row : rows_) {
    if (row.id != id) continue;
    switch (row.kind) {
      case MemberKind::Method: method = &row; break;
      case MemberKind::Get: get = &row; break;
      case MemberKind::Put: put = &row; break;
      case MemberKind::PutRef: putRef = &row; break;
    }
  }
  const Row* chosen = nullptr;
  if (flags & DISPATCH_PROPERTYPUTREF) {
    chosen = putRef;
  } else if (flags & DISPATCH_PROPERTYPUT) {
    chosen = put;
  } else {
    if (flags & DISPATCH_METHOD) chosen = method;
    if (chosen == nullptr && (flags & DISPATCH_PROPERTYGET)) chosen = get;
  }
  if (chosen == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (result != nullptr) result->Clear();
  return chosen->invoke(object, args, result);
}

HRESULT InvokeByDispid(IDispatch* object, DISPID id, uint16_t flags, const std::vector<Variant>& args,
                       Variant* result) {
  if (object == nullptr) return E_POINTER;
  return object->Invoke(id, flags, args, result);
}

HRESULT GetIdOfName(IDispatch* object, std::string_view name, DISPID* id) {
  if (object == nullptr || id == nullptr) return E_POINTER;
  return object->GetIDsOfNames(std::string(name), id);
}

HRESULT GetProperty(IDispatch* object, std::string_view name, Variant* result, const std::vector<Variant>& args) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = GetIdOfName(object, name, &id);
  if (FAILED(hr)) return hr;
  return object->Invoke(id, DISPATCH_PROPERTYGET, args, result);
}

HRESULT PutProperty(IDispatch* object, std::string_view name, const Variant& value, const std::vector<Variant>& args) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = GetIdOfName(object, name, &id);
  if (FAILED(hr)) return hr;
  std::vector<Variant> all = args;
  all.push_back(value);
  return object->Invoke(id, DISPATCH_PROPERTYPUT, all, nullptr);
}

HRESULT CallMethod(IDispatch* object, std::string_view name, const std::vector<Variant>& args, Variant* result) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = GetIdOfName(object, name, &id);
  if (FAILED(hr)) return hr;
  return object->Invoke(id, DISPATCH_METHOD, args, result);
}

}  // namespace com
