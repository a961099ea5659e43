/*
 * Builds registrar scripts for a server's classes, its type library and its component categories,
 * then runs them through RegisterScript and UnregisterScript with a variable table. TypeLibScript
 * fills that table while it writes the script, and the same table must be passed when the script
 * runs. ClassRegistryScript writes its texts straight into the script and leaves only %MODULE% to
 * the table. RegisterServerEntries runs the class scripts and then the type library, taking the
 * module path from the table's MODULE entry. UnregisterServerEntries removes the type library
 * first, then the classes, and keeps going past failures. ModulePathOf finds the loaded file that
 * holds a given address.
 */
#include "com/server.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "com/errorinfo.h"

namespace com {
namespace {

// Major and minor in hex, joined by a dot: 1 and 0 give "1.0", and 1 and 10 give "1.a". snprintf
// cuts anything past 15 characters.
std::string VersionText(const TypeLibInfo& lib) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%x", lib.major, lib.minor);
  return text;
}

// The type library as a registry script; every text goes in through a variable,
// so no name can change the script's shape. For removal the version key goes
// whole (its module path is not known then); interface keys go when they hold
// nothing but what the script names.
std::string TypeLibScript(const TypeLibInfo& lib, RegistrarVariables& variables, const std::string& modulePath,
                          bool forRemoval) {
  const std::string libid = FormatGuid(lib.libid);
  variables["MODULE"] = modulePath;
  variables["TLDESC"] = std::string(lib.description);
  variables["TLVERSION"] = VersionText(lib);
  variables["TLID"] = libid;
  // An empty help directory falls back to the module's folder, so "/opt/x/libs.so" gives "/opt/x".
  // For removal the module path is empty, so this value is empty too.
  variables["HELPDIR"] = lib.helpDir.empty() ? std::filesystem::path(modulePath).parent_path().string()
                                             : std::string(lib.helpDir);
  std::string script = "HKCR\n{\n  NoRemove TypeLib\n  {\n    '%TLID%'\n    {\n";
  if (forRemoval) {
    script += "      ForceRemove '%TLVERSION%'\n";
  } else {
    script +=
        "      '%TLVERSION%' = s '%TLDESC%'\n      {\n"
        "        '0'\n        {\n          linux = s '%MODULE%'\n        }\n"
        "        FLAGS = s '0'\n"
        "        HELPDIR = s '%HELPDIR%'\n"
        "      }\n";
  }
  script += "    }\n  }\n  NoRemove Interface\n  {\n";
  // Each interface gets its own numbered variables: the first writes %IID0% and %IFNAME0%, the
  // second %IID1% and %IFNAME1%. All of them point back at %TLID% and %TLVERSION%.
  for (size_t i = 0; i < lib.interfaces.size(); ++i) {
    const std::string n = std::to_string(i);
    variables["IID" + n] = FormatGuid(lib.interfaces[i].iid);
    variables["IFNAME" + n] = std::string(lib.interfaces[i].name);
    script += "    '%IID" + n + "%' = s '%IFNAME" + n + "%'\n    {\n" +
              "      TypeLib = s '%TLID%'\n      {\n        val Version = s '%TLVERSION%'\n      }\n    }\n";
  }
  script += "  }\n}\n";
  return script;
}

}  // namespace

// Same as passing a default-constructed ClassKeyOptions.
std::string ClassRegistryScript(const ClassScriptInfo& info) { return ClassRegistryScript(info, {}); }

std::string ClassRegistryScript(const ClassScriptInfo& info, const ClassKeyOptions& options) {
  const std::string progId(info.progId);
  const std::string clsid = FormatGuid(info.clsid);
  // The versioned ProgID adds ".1" to the name, so "A.B" becomes "A.B.1". The version-independent
  // ProgID names it as its CurVer.
  const std::string versioned = progId + ".1";
  const std::string description(info.description);
  const std::string classDescription =
      options.classDescription.empty() ? description : std::string(options.classDescription);
  std::string categories;
  // The category block is written only when at least one category is given, with one subkey per
  // GUID.
  if (!options.implementedCategories.empty()) {
    categories = "      'Implemented Categories'\n      {\n";
    for (const GUID& category : options.implementedCategories) categories += "        '" + FormatGuid(category) + "'\n";
    categories += "      }\n";
  }
  std::string controlKeys, version;
  if (options.control) {
    controlKeys = "      ForceRemove 'Control'\n"
                  "      ForceRemove 'Insertable'\n"
                  "      ForceRemove 'ToolboxBitmap32' = s '%MODULE%, " + std::to_string(options.control->toolboxBitmap) +
                  "'\n"
                  "      'MiscStatus' = s '0'\n      {\n"
                  "        '1' = s '" + std::to_string(options.control->miscStatus) + "'\n      }\n";
    version = "      'Version' = s '" + std::string(options.control->version) + "'\n";
  }
  // Both ProgID keys sit at the top level and are removed on unregistration. The class key is
  // ForceRemove under a NoRemove CLSID, so registering replaces the whole class key and removal
  // leaves CLSID itself standing.
  return "HKCR\n{\n"
         "  " + versioned + " = s '" + description + "'\n  {\n"
         "    CLSID = s '" + clsid + "'\n  }\n"
         "  " + progId + " = s '" + description + "'\n  {\n"
         "    CLSID = s '" + clsid + "'\n"
         "    CurVer = s '" + versioned + "'\n  }\n"
         "  NoRemove CLSID\n  {\n"
         "    ForceRemove " + clsid + " = s '" + classDescription + "'\n    {\n" +
         categories +
         (options.progIds ? "      ProgID = s '" + versioned + "'\n"
                            "      VersionIndependentProgID = s '" + progId + "'\n"
                          : std::string()) +
         (options.programmable ? "      ForceRemove 'Programmable'\n" : "") +
         "      InprocServer32 = s '%MODULE%'\n      {\n"
         "        val ThreadingModel = s '" + std::string(info.threadingModel) + "'\n      }\n" +
         controlKeys +
         (options.typeLib ? "      'TypeLib' = s '" + FormatGuid(info.libid) + "'\n" : std::string()) +
         version +
         "    }\n  }\n}\n";
}

// The locale is written in hex as the value name, so 1033 becomes "409". The category key itself
// is NoRemove.
HRESULT RegisterComponentCategory(const GUID& catid, uint32_t locale, std::string_view description) {
  char localeName[16];
  std::snprintf(localeName, sizeof localeName, "%x", locale);
  const RegistrarVariables variables = {
      {"CATID", FormatGuid(catid)}, {"LOCALE", localeName}, {"DESCRIPTION", std::string(description)}};
  return RegisterScript(
      "HKCR\n{\n  NoRemove 'Component Categories'\n  {\n    NoRemove '%CATID%'\n    {\n"
      "      val '%LOCALE%' = s '%DESCRIPTION%'\n    }\n  }\n}\n",
      variables);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded object; the caller then gets an empty
  // path.
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // The path the library was loaded by (symbolic links kept), made absolute.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
  // If making the path absolute fails, the name is returned exactly as dladdr gave it.
  return ec ? std::string(info.dli_fname) : path.lexically_normal().string();
}

HRESULT RegisterTypeLib(const TypeLibInfo& lib, const std::string& modulePath) {
  RegistrarVariables variables;
  // variables is passed by reference, so the entries TypeLibScript adds are in place before
  // RegisterScript runs.
  return RegisterScript(TypeLibScript(lib, variables, modulePath, false), variables);
}

HRESULT UnregisterTypeLib(const TypeLibInfo& lib) {
  RegistrarVariables variables;
  // No module path is needed here, because removal drops the whole version key.
  return UnregisterScript(TypeLibScript(lib, variables, {}, true), variables);
}

HRESULT RegisterServerEntries(const std::vector<ClassEntry>& classes, const TypeLibInfo* typeLib,
                              const RegistrarVariables& variables) {
  for (const ClassEntry& entry : classes) {
    if (entry.registryScript.empty()) continue;
    // The first class that fails stops the run, leaving later classes and the type library
    // unregistered.
    if (FAILED(RegisterScript(entry.registryScript, variables))) return SELFREG_E_CLASS;
  }
  if (typeLib != nullptr) {
    const auto module = variables.find("MODULE");
    // Without a MODULE entry, the type library is registered with an empty module path.
    if (FAILED(RegisterTypeLib(*typeLib, module != variables.end() ? module->second : std::string()))) {
      return SELFREG_E_TYPELIB;
    }
  }
  return S_OK;
}

HRESULT UnregisterServerEntries(const std::vector<ClassEntry>& classes, const TypeLibInfo* typeLib,
                                const RegistrarVariables& variables) {
  HRESULT result = S_OK;
  // Every part is attempted. The first failure decides the result, so a type library failure hides
  // any later class failure.
  if (typeLib != nullptr && FAILED(UnregisterTypeLib(*typeLib))) result = SELFREG_E_TYPELIB;
  for (const ClassEntry& entry : classes) {
    if (entry.registryScript.empty()) continue;
    if (FAILED(UnregisterScript(entry.registryScript, variables)) && SUCCEEDED(result)) result = SELFREG_E_CLASS;
  }
  return result;
}

}  // namespace com
