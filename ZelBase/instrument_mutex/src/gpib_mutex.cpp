/*
 * Opens the named mutex on first need and keeps it: Handle publishes the opened pointer through
 * m_opened, so Acquire and Unlock then need one acquire load, while an open that failed is retried
 * under m_openLock by each later Handle call. Lock and Acquire both wait without a time-out, but
 * Lock reports abandoned ownership as false whereas Acquire treats it as success and reports only
 * a failed open or wait. GpibMutex hands out one function-local instance per library, made at load
 * time.
 */
#include "instrument_mutex/gpib_mutex.h"

#include <cerrno>
#include <string>

#include "com/errorinfo.h"
#include "os/named_mutex.h"

// The open result is dropped here; a failure stays in m_openError and m_opened stays null, so Lock
// or Acquire open again later.
CGpibMutex::CGpibMutex() {
  std::error_code error;
  Handle(error);
}

CGpibMutex::~CGpibMutex() = default;

os::NamedMutex* CGpibMutex::Handle(std::error_code& error) {
  if (os::NamedMutex* opened = m_opened.load(std::memory_order_acquire)) {
    error.clear();
    return opened;
  }
  std::lock_guard guard(m_openLock);
  if (!m_hMutex) {
    m_hMutex = os::NamedMutex::CreateOrOpen(kName, m_openError);
    if (m_hMutex) m_deathsWord.store(m_hMutex->AbandonedCountWord(), std::memory_order_release);
    // An open that fails without a code still gets one, so Acquire never returns an empty code
    // with no mutex and CGpibLock throws instead of running unguarded.
    if (!m_hMutex && !m_openError) m_openError = std::make_error_code(std::errc::io_error);
  }
  error = m_hMutex ? std::error_code() : m_openError;
  // On failure this stores null, which keeps the fast path off and the next call retrying.
  m_opened.store(m_hMutex.get(), std::memory_order_release);
  return m_hMutex.get();
}

bool CGpibMutex::Valid() const { return m_opened.load(std::memory_order_acquire) != nullptr; }

bool CGpibMutex::Lock() {
  std::error_code error;
  os::NamedMutex* mutex = Handle(error);
  return mutex && mutex->Wait() == os::NamedMutex::WaitResult::Acquired;
}

std::error_code CGpibMutex::Acquire() {
  // Every exchange passes here: once open, the mutex is read with one load.
  os::NamedMutex* mutex = m_opened.load(std::memory_order_acquire);
  if (mutex == nullptr) [[unlikely]] {
    std::error_code error;
    mutex = Handle(error);
    if (!mutex) return error;
  }
  // Abandoned counts as owned, so only Failed is an error here.
  if (mutex->Wait() == os::NamedMutex::WaitResult::Failed) return std::make_error_code(std::errc::resource_unavailable_try_again);
  return {};
}

bool CGpibMutex::Unlock() {
  // A mutex that was never opened was never taken through this object either.
  os::NamedMutex* mutex = m_opened.load(std::memory_order_acquire);
  return mutex && mutex->Release();
}

CGpibLockError::CGpibLockError(std::error_code code)
    : std::system_error(code, std::string("Cannot obtain the instrument mutex \"") + CGpibMutex::kName + "\"") {}

HRESULT LockErrorHr(const CGpibLockError& error) {
  return error.code() == std::errc::permission_denied ? E_ACCESSDENIED : E_FAIL;
}

HRESULT RaiseLockError(const CGpibLockError& error) {
  com::SetErrorInfoText(error.what());
  return LockErrorHr(error);
}

CGpibMutex& GpibMutex() {
  // A function-local static is made once, even when several threads call at the same time.
  static CGpibMutex mutex;
  return mutex;
}

namespace {
// Made while the library loads, before any of its objects can exist.
[[maybe_unused]] CGpibMutex& loadTimeMutex = GpibMutex();
}  // namespace
