#pragma once
// The server side of a library: its creatable classes, its type library and the
// exported entry points.
//
//   COM_OBJECT_ENTRY(CLSID_ZelBase, CZelBase, kZelBaseScript);   // in any source file
//   COM_SERVER_EXPORTS();                                         // in one source file
//
// The entry's registry script is applied by DllRegisterServer with %MODULE%
// replaced by the library's own path. A server that must do more on
// registration uses COM_SERVER_CLASS_EXPORTS() and writes its own
// DllRegisterServer / DllUnregisterServer around
// com::ThisModule().RegisterServer() / UnregisterServer().
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/class_factory.h"
#include "com/object.h"
#include "com/registrar.h"
#include "com/string_table.h"
#include "com/types.h"

// The exported entry points of a server library.
COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** result);
COM_EXPORT HRESULT DllCanUnloadNow();
COM_EXPORT HRESULT DllRegisterServer();
COM_EXPORT HRESULT DllUnregisterServer();

// The version structure of DllGetVersion (five 32-bit fields, cbSize 20).
struct DLLVERSIONINFO {
  uint32_t cbSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformID;
};
inline constexpr uint32_t DLLVER_PLATFORM_WINDOWS = 1;

namespace com {

struct ClassEntry {
  CLSID clsid;
  HRESULT (*createFactory)(const IID& iid, void** result);
  std::string_view registryScript;  // empty: nothing to register
};

struct TypeLibInterface {
  IID iid;
  std::string_view name;
};

// A type library as the registry lists it:
//   HKCR\TypeLib\{libid}\<major.minor> = description, with \0\linux = module path,
//   \FLAGS = "0" and \HELPDIR; HKCR\Interface\{iid} = name, with \TypeLib = {libid}
//   (value Version = "<major.minor>").
struct TypeLibInfo {
  GUID libid{};
  uint16_t major = 1;
  uint16_t minor = 0;
  std::string_view description;
  std::string_view helpDir;  // empty: the module's folder
  std::vector<TypeLibInterface> interfaces;
};

COM_API HRESULT RegisterTypeLib(const TypeLibInfo& lib, const std::string& modulePath);
COM_API HRESULT UnregisterTypeLib(const TypeLibInfo& lib);

// A creatable class registered in the usual shape: the ProgIDs "<progId>.1"
// and "<progId>" (with CLSID and CurVer), and the class key with ProgID,
// VersionIndependentProgID, Programmable, InprocServer32 = %MODULE% with its
// threading model, and TypeLib.
struct ClassScriptInfo {
  std::string_view progId;  // version-independent, e.g. "ZelBase.ZelBase"
  CLSID clsid;
  std::string_view description;  // of the ProgIDs and the class key
  std::string_view threadingModel;  // "Apartment", "Both", ...
  GUID libid;
};
COM_API std::string ClassRegistryScript(const ClassScriptInfo& info);

// What makes a class key a control's: the keys Control and Insertable,
// ToolboxBitmap32 = "%MODULE%, <toolboxBitmap>", MiscStatus = "0" with
// MiscStatus\1 = <miscStatus>, and Version.
struct ControlKeyInfo {
  int toolboxBitmap = 0;
  uint32_t miscStatus = 0;
  std::string_view version = "1.0";
};

// A class key beyond the usual shape: a description of its own (empty: the
// ProgIDs' description), the component categories it implements (as empty
// subkeys of "Implemented Categories"), whether it is marked Programmable,
// whether it names its ProgIDs and its type library, and a control's keys.
struct ClassKeyOptions {
  std::string_view classDescription{};
  std::vector<GUID> implementedCategories{};
  bool programmable = true;
  bool progIds = true;  // ProgID and VersionIndependentProgID
  bool typeLib = true;  // TypeLib
  std::optional<ControlKeyInfo> control{};
};
COM_API std::string ClassRegistryScript(const ClassScriptInfo& info, const ClassKeyOptions& options);

// What the system's component-category manager records for one category:
// HKCR\Component Categories\{catid}, value "<locale in hex>" = description.
// A later registration of the same category and locale replaces the text.
COM_API HRESULT RegisterComponentCategory(const GUID& catid, uint32_t locale, std::string_view description);

// The absolute path of the shared library that holds `address`.
COM_API std::string ModulePathOf(const void* address);

// Registers or unregisters a server's classes and type library (scripts in the
// order given, failures as SELFREG_E_CLASS / SELFREG_E_TYPELIB).
COM_API HRESULT RegisterServerEntries(const std::vector<ClassEntry>& classes, const TypeLibInfo* typeLib,
                                      const RegistrarVariables& variables);
COM_API HRESULT UnregisterServerEntries(const std::vector<ClassEntry>& classes, const TypeLibInfo* typeLib,
                                        const RegistrarVariables& variables);

// The server state of one library.
class ServerModule {
 public:
  void AddClass(const ClassEntry& entry) { classes_.push_back(entry); }
  // As above, with a registry script made at run time (kept by the module).
  void AddClass(const CLSID& clsid, HRESULT (*createFactory)(const IID&, void**), std::string registryScript) {
    ownedScripts_.push_back(std::move(registryScript));
    classes_.push_back({clsid, createFactory, ownedScripts_.back()});
  }
  void SetTypeLib(TypeLibInfo lib) {
    typeLib_ = std::move(lib);
    hasTypeLib_ = true;
  }
  // A further replacement variable for the registry scripts.
  void AddVariable(const std::string& name, const std::string& value) { extraVariables_[name] = value; }

  const std::vector<ClassEntry>& Classes() const { return classes_; }

  // This library's own path.
  std::string ModulePath() const { return ModulePathOf(&detail::moduleCounts); }

  RegistrarVariables Variables() const {
    RegistrarVariables variables = extraVariables_;
    variables["MODULE"] = ModulePath();
    return variables;
  }

  HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** result) const {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    for (const ClassEntry& entry : classes_) {
      if (entry.clsid == clsid) return entry.createFactory(iid, result);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  HRESULT RegisterServer() const {
    return RegisterServerEntries(classes_, hasTypeLib_ ? &typeLib_ : nullptr, Variables());
  }
  HRESULT UnregisterServer() const {
    return UnregisterServerEntries(classes_, hasTypeLib_ ? &typeLib_ : nullptr, Variables());
  }

 private:
  std::vector<ClassEntry> classes_;
  std::deque<std::string> ownedScripts_;  // a deque: entries keep views into them
  TypeLibInfo typeLib_;
  bool hasTypeLib_ = false;
  RegistrarVariables extraVariables_;
};

// The class factory maker of a class that clients cannot create.
inline HRESULT NoClassFactory(const IID&, void** result) {
  if (result != nullptr) *result = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

COM_PER_LIBRARY inline ServerModule& ThisModule() {
  static ServerModule module;
  return module;
}

}  // namespace com

// Lists a class of this library with its class factory maker and registry
// script (at library load; the module keeps a copy of the script).
#define COM_CLASS_ENTRY(clsid, createFactory, registryScript)                                  \
  [[maybe_unused]] static const bool COM_DETAIL_CONCAT(comObjectEntry_, __COUNTER__) =         \
      (::com::ThisModule().AddClass((clsid), (createFactory), std::string(registryScript)), true)

// Lists a creatable class of this library (at library load).
#define COM_OBJECT_ENTRY(clsid, Class, registryScript) \
  COM_CLASS_ENTRY(clsid, &::com::CreateClassFactory<Class>, registryScript)

// Lists a class that only the library itself makes: registered, but without a
// class factory (CLASS_E_CLASSNOTAVAILABLE).
#define COM_NONCREATABLE_ENTRY(clsid, registryScript) COM_CLASS_ENTRY(clsid, &::com::NoClassFactory, registryScript)

// Gives this library's type library (at library load), a braced TypeLibInfo:
//   COM_TYPE_LIBRARY({LIBID_X, 1, 0, "X 1.0 Type Library", {}, {{IX::kIid, "IX"}}});
#define COM_TYPE_LIBRARY(...)                                                          \
  [[maybe_unused]] static const bool COM_DETAIL_CONCAT(comTypeLibrary_, __COUNTER__) = \
      (::com::ThisModule().SetTypeLib(__VA_ARGS__), true)

// DllGetClassObject and DllCanUnloadNow from this library's module.
#define COM_SERVER_CLASS_EXPORTS()                                                     \
  COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** result) { \
    return ::com::ThisModule().GetClassObject(clsid, iid, result);                     \
  }                                                                                    \
  COM_EXPORT HRESULT DllCanUnloadNow() { return ::com::ModuleCanUnloadNow(); }

// DllRegisterServer and DllUnregisterServer from this library's module.
#define COM_SERVER_REGISTRATION_EXPORTS()                                                  \
  COM_EXPORT HRESULT DllRegisterServer() { return ::com::ThisModule().RegisterServer(); } \
  COM_EXPORT HRESULT DllUnregisterServer() { return ::com::ThisModule().UnregisterServer(); }

// All four entry points.
#define COM_SERVER_EXPORTS()    \
  COM_SERVER_CLASS_EXPORTS()    \
  COM_SERVER_REGISTRATION_EXPORTS()
