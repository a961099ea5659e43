// A stand-in configuration server for the registration tests: the real
// server's classes under the same class IDs and ProgIDs, except that the put
// named by the environment variable IVI_TEST_REFUSE, "<class>.<member>=<value>"
// (for example "IviPhysicalRange.Max=4"), fails when it is given that value.
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "com/server.h"
#include "items.h"
#include "store.h"

namespace ivi::config {
namespace {

// IVI_TEST_REFUSE is read on every call, so a test can change it between registrations. Only an
// exact match of "<member>=<value>" refuses, e.g. "IviPhysicalRange.Max=4". A refused put returns
// E_ACCESSDENIED with the interface's IID and never calls the base put.
template <class I>
HRESULT Refusing(std::string_view member, const std::string& value, const std::function<HRESULT()>& put) {
  const char* rule = std::getenv("IVI_TEST_REFUSE");
  if (rule != nullptr && std::string(member) + "=" + value == rule) {
    return Fail(E_ACCESSDENIED, "The test refuses " + std::string(member) + " = " + value + ".", I::kIid);
  }
  return put();
}

// Only the puts that the tests refuse are overridden, and every other member keeps its base
// behaviour.
class CRefusingModule : public CSoftwareModule {
 public:
  HRESULT put_Description(const std::string& v) override {
    return Refusing<IIviSoftwareModule>("IviSoftwareModule.Description", v,
                                        [&] { return CSoftwareModule::put_Description(v); });
  }
  HRESULT put_ModulePath64(const std::string& v) override {
    return Refusing<IIviSoftwareModule>("IviSoftwareModule.ModulePath64", v,
                                        [&] { return CSoftwareModule::put_ModulePath64(v); });
  }
};

class CRefusingPhysicalName : public CPhysicalName {
 public:
  HRESULT put_RCName(const std::string& v) override {
    return Refusing<IIviPhysicalName>("IviPhysicalName.RCName", v, [&] { return CPhysicalName::put_RCName(v); });
  }
};

class CRefusingPhysicalRange : public CPhysicalRange {
 public:
  HRESULT put_Max(int32_t v) override {
    // The integer is compared as decimal text, so the value 4 matches the rule
    // "IviPhysicalRange.Max=4".
    return Refusing<IIviPhysicalRange>("IviPhysicalRange.Max", std::to_string(v),
                                       [&] { return CPhysicalRange::put_Max(v); });
  }
};

class CRefusingPublishedAPI : public CPublishedAPI {
 public:
  HRESULT put_Type(const std::string& v) override {
    return Refusing<IIviPublishedAPI>("IviPublishedAPI.Type", v, [&] { return CPublishedAPI::put_Type(v); });
  }
};

template <class T>
void AddClass(const char* name, const CLSID& clsid) {
  const std::string text = name;
  // Registers T's class factory under the given CLSID with the ProgID "IviConfigServer.<name>",
  // threading model "Both" and the configuration server's type library.
  com::ThisModule().AddClass(
      clsid, &com::CreateClassFactory<T>,
      com::ClassRegistryScript({"IviConfigServer." + text, clsid, text + " Class", "Both", LIBID_IviConfigServerLib}));
}

bool RegisterWithModule() {
  // The store class itself is left unchanged. The four item classes replace the real ones under
  // the real CLSIDs, so New in the registration code creates the refusing versions.
  AddClass<CIviConfigStore>("IviConfigStore", CLSID_IviConfigStore);
  AddClass<CRefusingModule>("IviSoftwareModule", CLSID_IviSoftwareModule);
  AddClass<CRefusingPhysicalName>("IviPhysicalName", CLSID_IviPhysicalName);
  AddClass<CRefusingPhysicalRange>("IviPhysicalRange", CLSID_IviPhysicalRange);
  AddClass<CRefusingPublishedAPI>("IviPublishedAPI", CLSID_IviPublishedAPI);
  return true;
}

// Runs during static initialization when the library loads, so the classes are listed before
// DllRegisterServer is called.
[[maybe_unused]] const bool registeredWithModule = RegisterWithModule();

}  // namespace
}  // namespace ivi::config

// Exports the server entry points, including the DllRegisterServer that the registration test
// looks up and calls.
COM_SERVER_EXPORTS()
