#include "com/activation.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "com/class_factory.h"
#include "com/errorinfo.h"
#include "os/known_folders.h"
#include "os/registry.h"
#include "os/state_root.h"

namespace {

struct ThreadState {
  int initCount = 0;
  uint32_t mode = 0;
};
thread_local ThreadState threadState;

bool ApartmentMode(uint32_t mode) { return (mode & COINIT_APARTMENTTHREADED) != 0; }

using DllGetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);

// Libraries stay loaded for the life of the process once loaded.
std::mutex librariesMutex;
std::map<std::string, void*> loadedLibraries;

std::optional<std::string> ReadText(const std::string& keyPath, std::string_view valueName = {}) {
  const auto value = os::reg::GetValue(os::reg::Hive::ClassesRoot, keyPath, valueName);
  if (!value || (value->type != os::reg::Type::String && value->type != os::reg::Type::ExpandString)) {
    return std::nullopt;
  }
  return value->text;
}

// A ProgID is one key name: no separators, so it cannot reach other keys.
bool IsValidProgId(std::string_view progId) {
  return !progId.empty() && progId.find('\\') == std::string_view::npos;
}

std::optional<CLSID> ClassOfProgId(const std::string& progId) {
  const auto text = ReadText(progId + "\\CLSID");
  if (!text) return std::nullopt;
  return com::ParseGuid(*text);
}

HRESULT LoadClassObjectEntry(const std::string& path, DllGetClassObjectFn* entry) {
  if (!std::filesystem::path(path).is_absolute()) {
    com::SetErrorInfoText("The server library path \"" + path + "\" is not absolute.");
    return CO_E_DLLNOTFOUND;
  }
  void* handle = nullptr;
  {
    std::lock_guard lock(librariesMutex);
    auto it = loadedLibraries.find(path);
    if (it != loadedLibraries.end()) {
      handle = it->second;
    } else {
      handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* error = ::dlerror();
        com::SetErrorInfoText(std::string("Cannot load the server library: ") + (error ? error : path));
        return CO_E_DLLNOTFOUND;
      }
      loadedLibraries.emplace(path, handle);
    }
  }
  void* symbol = ::dlsym(handle, "DllGetClassObject");
  if (symbol == nullptr) {
    com::SetErrorInfoText("The server library " + path + " has no DllGetClassObject.");
    return CO_E_ERRORINDLL;
  }
  *entry = reinterpret_cast<DllGetClassObjectFn>(symbol);
  return S_OK;
}

// A class that is not found because the registry lies below a refused state
// folder: the error object says so, or a person would look for a missing
// registration.
HRESULT NotRegistered(HRESULT hr) {
  const std::string refusal = com::ClassRegistryRefusal();
  if (!refusal.empty()) com::SetErrorInfoText(refusal);
  return hr;
}

// The class object of `clsid` from the server library at `path`.
HRESULT ClassObjectIn(const std::string& path, const CLSID& clsid, const IID& iid, void** result) {
  DllGetClassObjectFn entry = nullptr;
  const HRESULT hr = LoadClassObjectEntry(path, &entry);
  if (FAILED(hr)) return hr;
  return entry(clsid, iid, result);
}

// One name in a folder: no separator, so it cannot reach another folder.
bool IsOneFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, uint32_t mode) {
  ThreadState& state = threadState;
  if (state.initCount > 0) {
    if (ApartmentMode(state.mode) != ApartmentMode(mode)) return RPC_E_CHANGED_MODE;
    ++state.initCount;
    return S_FALSE;
  }
  state.initCount = 1;
  state.mode = mode;
  return S_OK;
}

void CoUninitialize() {
  ThreadState& state = threadState;
  if (state.initCount > 0) --state.initCount;
}

HRESULT CoGetClassObject(const CLSID& clsid, uint32_t context, void*, const IID& iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (threadState.initCount == 0) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  const auto path = ReadText("CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32");
  if (!path || path->empty()) return NotRegistered(REGDB_E_CLASSNOTREG);
  return ClassObjectIn(*path, clsid, iid, result);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  com::ComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::kIid, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, result);
}

HRESULT CoCreateInstanceSideBySide(std::string_view fileName, const CLSID& clsid, const IID& iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (threadState.initCount == 0) return CO_E_NOTINITIALIZED;
  if (!IsOneFileName(fileName)) return E_INVALIDARG;
  static const int anchor = 0;
  const std::filesystem::path path = os::LibraryFolder(&anchor) / fileName;
  com::ComPtr<IClassFactory> factory;
  const HRESULT hr = ClassObjectIn(path.string(), clsid, IClassFactory::kIid, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, iid, result);
}

HRESULT CLSIDFromProgID(std::string_view progIdText, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  if (!IsValidProgId(progIdText)) return CO_E_CLASSSTRING;
  const std::string progId(progIdText);
  if (auto found = ClassOfProgId(progId)) {
    *clsid = *found;
    return S_OK;
  }
  // A version-independent ProgID may name its class only through CurVer.
  const auto current = ReadText(progId + "\\CurVer");
  if (current && IsValidProgId(*current) && *current != progId) {
    if (auto found = ClassOfProgId(*current)) {
      *clsid = *found;
      return S_OK;
    }
  }
  return NotRegistered(CO_E_CLASSSTRING);
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId) {
  if (progId == nullptr) return E_POINTER;
  progId->clear();
  const auto text = ReadText("CLSID\\" + com::FormatGuid(clsid) + "\\ProgID");
  if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
  *progId = *text;
  return S_OK;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  if (!text.empty() && text.front() == '{') {
    const auto parsed = com::ParseGuid(text);
    *clsid = parsed.value_or(GUID_NULL);
    return parsed ? S_OK : CO_E_CLASSSTRING;
  }
  return CLSIDFromProgID(text, clsid);
}

namespace com {

std::string ClassRegistryRefusal() { return os::StateRefusal(os::reg::HiveFile(os::reg::Hive::ClassesRoot)); }

}  // namespace com
