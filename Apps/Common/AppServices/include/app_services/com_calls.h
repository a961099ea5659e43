#pragma once
// Calls into the COM servers as the utility programs make them: a failed call
// becomes AppError with the error object's description, a class that cannot
// be created gives error 429.
#include <string>
#include <string_view>
#include <vector>

#include "app_services/app_error.h"
#include "com/activation.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/variant.h"

namespace apps {

// "8007000E": an HRESULT in eight hexadecimal digits.
std::string HexCode(HRESULT hr);

// Throws AppError for a failed HRESULT.
void Check(HRESULT hr);

// Throws AppError(429, ...) naming the ProgID when the class cannot be created.
[[noreturn]] void ThrowCannotCreate(std::string_view progId, HRESULT hr);

// A late-bound call by DISPID (a method, a property get or put) and its result.
// Throws ObjectNotSet for a null object and AppError when the call fails.
com::Variant Invoke(IDispatch* object, DISPID id, uint16_t flags, const std::vector<com::Variant>& args = {});

template <com::Interface I>
com::ComPtr<I> Create(std::string_view progId) {
  com::ComPtr<I> object;
  const HRESULT hr = com::CreateInstance<I>(progId, object);
  if (FAILED(hr) || !object) ThrowCannotCreate(progId, hr);
  return object;
}

// `object` as interface I; ObjectNotSet for a null object.
template <com::Interface I>
com::ComPtr<I> Query(IDispatch* object) {
  if (object == nullptr) throw ObjectNotSet();
  com::ComPtr<I> result;
  Check(object->QueryInterface(com::IidOf<I>(), result.PutVoid()));
  return result;
}

}  // namespace apps
