#pragma once
// The frame of every automation member that talks to the controller: the
// caller has checked its arguments; the transaction runs under the instrument
// mutex, which is released on every way out, and a failure becomes the COM
// error of its message number at the member's boundary.
#include <new>
#include <type_traits>

#include "com/types.h"
#include "gpib_session.h"
#include "instrument_mutex/gpib_mutex.h"

namespace rmc7300 {

// The library's instrument mutex.
CGpibSync& InstrumentMutex();

// Runs `transaction` (returning void or an HRESULT) under the instrument
// mutex and converts a CGpibException into its COM error.
template <class Transaction>
HRESULT GpibTransaction(Transaction&& transaction) noexcept {
  try {
    CGpibLock lock(InstrumentMutex());
    if constexpr (std::is_void_v<std::invoke_result_t<Transaction>>) {
      transaction();
      return S_OK;
    } else {
      return transaction();
    }
  } catch (const CGpibException& e) {
    return e.Session().RaiseGpibError(e.Number(), {});
  } catch (const CGpibLockError& e) {
    return RaiseLockError(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;  // nothing else may cross the COM boundary
  }
}

// A failure outside a transaction (a gate that refuses a member before any
// traffic) reported through the same path.
inline HRESULT GpibFailure(const CGpibSession& session, uint32_t number) {
  return session.RaiseGpibError(number, {});
}

}  // namespace rmc7300
