#pragma once
// The frame of every function that calls the driver: the session's root
// interface, the COM calls, one handler that turns a failure into a status
// (storing the driver's description), and every reference released on every
// way out (ComPtr).
#include <exception>
#include <new>
#include <string>

#include "com/comptr.h"
#include "ivi_com/ivi_dcpwr.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "session.h"
#include "status.h"

namespace vd7300 {

// IVI-COM statuses the wrapper raises itself.
inline constexpr HRESULT kHrOutOfMemory = static_cast<HRESULT>(0x80047056);
inline constexpr HRESULT kHrUnexpectedResponse = static_cast<HRESULT>(0x80047059);

// A status returned as it is, with no error stored (a failed lookup of a
// further interface of the session).
struct PlainStatus {
  ViStatus status;
};

// Every exception that reaches the C surface, as its status (stored with its
// description where it has one): call only inside a catch handler. Nothing
// is thrown across the C surface.
inline ViStatus ReportCurrentException(ViSession vi) noexcept {
  try {
    try {
      throw;
    } catch (const PlainStatus& plain) {
      return plain.status;
    } catch (const ComError& error) {
      return ReportComError(vi, error);
    } catch (const std::bad_alloc&) {
      return ReportComError(vi, ComError{kHrOutOfMemory, nullptr});
    } catch (const std::exception& e) {
      return ReportComError(vi, ComError{E_UNEXPECTED, nullptr, e.what()});
    } catch (...) {
      return ReportComError(vi, ComError{E_UNEXPECTED, nullptr, "An unexpected failure ended the call."});
    }
  } catch (...) {
    return HResultToViStatus(kHrOutOfMemory);  // not even the report could be made
  }
}

// Throws the failure of a call through `iid` of `object`; out of line, so that
// the check on the way of a successful call stays a compare.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowComError(HRESULT hr, IUnknown* object, const IID& iid);

// Throws the failure of a call through interface I of `object`.
template <com::Interface I>
void Check(HRESULT hr, I* object) {
  if (FAILED(hr)) [[unlikely]] ThrowComError(hr, object, com::IidOf<I>());
}

// A missing object on the way is E_POINTER, without a description.
template <class T>
T& Require(const com::ComPtr<T>& p) {
  if (!p) throw ComError{E_POINTER, nullptr};
  return *p;
}

// Another interface of the session's driver object inside a call, asked of
// the interface the call holds (the same object the session names).
template <com::Interface I>
com::ComPtr<I> DriverInterface(IUnknown& driver) {
  com::ComPtr<I> result;
  const HRESULT hr = driver.QueryInterface(com::IidOf<I>(), result.PutVoid());
  if (FAILED(hr)) throw PlainStatus{HResultToViStatus(hr)};
  if (!result) throw PlainStatus{HResultToViStatus(E_POINTER)};
  return result;
}

// Runs `body(root)` with the session's interface I, as a call under way in
// the session; body returns the status.
template <com::Interface I, class Body>
ViStatus WithDriver(ViSession vi, Body&& body) noexcept {
  CallScope call;  // declared first: every reference is released before the call ends
  try {
    com::ComPtr<I> root;
    const HRESULT hr = EnterSession(vi, com::IidOf<I>(), root.PutVoid(), call);
    if (FAILED(hr)) return HResultToViStatus(hr);
    if (!root) return HResultToViStatus(E_POINTER);
    return body(*root);
  } catch (...) {
    return ReportCurrentException(vi);
  }
}

inline std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The named channel of an outputs collection, on the class path and on the
// driver's own path. A function on a channel asks the driver object for the
// collection itself (one QueryInterface, answered by the collection), not
// for a root interface and then its Outputs.
inline com::ComPtr<ivi::IIviDCPwrOutput> ClassChannel(ivi::IIviDCPwrOutputs& outputs, ViConstString channelName) {
  com::ComPtr<ivi::IIviDCPwrOutput> output;
  Check(outputs.get_Item(Text(channelName), output.Put()), &outputs);
  Require(output);
  return output;
}

inline com::ComPtr<vandrel7300::IVandrel7300Output> SpecificChannel(vandrel7300::IVandrel7300Outputs& outputs,
                                                                   ViConstString channelName) {
  com::ComPtr<vandrel7300::IVandrel7300Output> output;
  Check(outputs.get_Item(Text(channelName), output.Put()), &outputs);
  Require(output);
  return output;
}

}  // namespace vd7300
