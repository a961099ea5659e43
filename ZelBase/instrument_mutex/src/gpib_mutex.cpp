#include "instrument_mutex/gpib_mutex.h"

#include <cstdio>
#include <system_error>

#include "os/named_mutex.h"

CGpibMutex::CGpibMutex() {
  std::error_code error;
  m_hMutex = os::NamedMutex::CreateOrOpen(kName, error);
  if (!m_hMutex) {
    std::fprintf(stderr, "Cannot create the instrument mutex \"%s\": %s. Instrument and configuration file access "
                 "run without it.\n", kName, error.message().c_str());
  }
}

CGpibMutex::~CGpibMutex() = default;

bool CGpibMutex::Lock() {
  return m_hMutex && m_hMutex->Wait() == os::NamedMutex::WaitResult::Acquired;
}

bool CGpibMutex::Unlock() { return m_hMutex && m_hMutex->Release(); }

CGpibMutex& GpibMutex() {
  static CGpibMutex mutex;
  return mutex;
}

namespace {
// Made while the library loads, before any of its objects can exist.
[[maybe_unused]] CGpibMutex& loadTimeMutex = GpibMutex();
}  // namespace
