#pragma once
// Activation: per-thread initialisation, ProgID lookups and in-process object
// creation from the registry (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names
// the shared library, which is loaded once per process and stays loaded).
#include <cstdint>
#include <string>
#include <string_view>

#include "com/comptr.h"
#include "com/types.h"
#include "com/unknown.h"

inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr uint32_t CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Initialises COM on the calling thread (counted): S_OK the first time, S_FALSE
// when already initialised in the same mode, RPC_E_CHANGED_MODE (not counted)
// when already initialised in the other mode.
COM_API HRESULT CoInitialize(void* reserved);
COM_API HRESULT CoInitializeEx(void* reserved, uint32_t mode);
// Undoes one successful CoInitialize/CoInitializeEx of the calling thread.
COM_API void CoUninitialize();

// Creates an object of a registered class. CO_E_NOTINITIALIZED on a thread that
// has not initialised COM; REGDB_E_CLASSNOTREG for a class that is not
// registered in process; CO_E_DLLNOTFOUND (with the loader's message as the
// thread's error description) when its library does not load; CO_E_ERRORINDLL
// when the library has no DllGetClassObject.
COM_API HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid,
                                 void** result);
COM_API HRESULT CoGetClassObject(const CLSID& clsid, uint32_t context, void* serverInfo, const IID& iid,
                                 void** result);
// Registration-free creation, for a process whose registry of classes is
// refused: an object of `clsid` from the server library `fileName` in the
// folder of the COM runtime, beside which the shared libraries are installed.
// Reads no registry. E_INVALIDARG when `fileName` is not one file name; else
// the errors of CoCreateInstance.
COM_API HRESULT CoCreateInstanceSideBySide(std::string_view fileName, const CLSID& clsid, const IID& iid,
                                           void** result);

// HKEY_CLASSES_ROOT\<progId>\CLSID (or, for a version-independent ProgID
// without one, the class of its CurVer); CO_E_CLASSSTRING when unknown.
COM_API HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
// The ProgID registered for a class; REGDB_E_CLASSNOTREG when none.
COM_API HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId);
// "{...}" text or a ProgID; CO_E_CLASSSTRING when neither.
COM_API HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);

namespace com {

// Why the registry of classes can be neither read nor written (the state
// refusal of its folder); empty when nothing refuses it.
COM_API std::string ClassRegistryRefusal();

// Creates an in-process object by ProgID or "{CLSID}" text and queries it for I.
template <Interface I>
HRESULT CreateInstance(std::string_view progIdOrClsid, ComPtr<I>& result) {
  result.Reset();
  CLSID clsid;
  const HRESULT hr = CLSIDFromString(progIdOrClsid, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(), result.PutVoid());
}

template <Interface I>
HRESULT CreateInstance(const CLSID& clsid, ComPtr<I>& result) {
  result.Reset();
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(), result.PutVoid());
}

template <Interface I>
HRESULT CreateInstanceSideBySide(std::string_view fileName, const CLSID& clsid, ComPtr<I>& result) {
  result.Reset();
  return CoCreateInstanceSideBySide(fileName, clsid, IidOf<I>(), result.PutVoid());
}

// Scoped CoInitializeEx / CoUninitialize for a thread.
class ScopedCoInitialize {
 public:
  explicit ScopedCoInitialize(uint32_t mode = COINIT_APARTMENTTHREADED) : hr_(CoInitializeEx(nullptr, mode)) {}
  ~ScopedCoInitialize() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ScopedCoInitialize(const ScopedCoInitialize&) = delete;
  ScopedCoInitialize& operator=(const ScopedCoInitialize&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace com
