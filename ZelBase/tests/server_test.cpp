// The library as a COM server: its registration, its class factories and
// DllGetVersion.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "client_test_support.h"
#include "com/server.h"
#include "os/registry.h"

namespace zelbase::testing {
namespace {

// Checks the library as an in-process COM server through the registry and through COM itself. A
// parameterised suite reads each class's ProgID and CLSID keys from the classes root, then
// resolves the version-independent ProgID back to the CLSID. Other tests check which objects
// clients may create and which interfaces they may ask for, check the type library's entries, and
// load the library from its registered path to call DllGetVersion directly.
struct RegisteredClass {
  const char* name;
  CLSID clsid;
};

// Each entry becomes one instance of the parameterised suite, named after its name field, so names
// must stay unique and usable as test names.
const RegisteredClass kClasses[] = {
    {"ZelBase", CLSID_ZelBase},         {"ModuleTypes", CLSID_ModuleTypes}, {"ModuleType", CLSID_ModuleType},
    {"SeriesTypes", CLSID_SeriesTypes}, {"SeriesType", CLSID_SeriesType},   {"Tracks", CLSID_Tracks},
    {"Track", CLSID_Track},             {"Devices", CLSID_Devices},         {"Device", CLSID_Device},
    {"Slots", CLSID_Slots},             {"Slot", CLSID_Slot},
};

// Returns "<missing>" when the lookup yields nothing, so an absent key or value fails the
// comparison with a readable string instead of dereferencing an empty result.
std::string RegistryText(const std::string& key, const std::string& value = "") {
  const auto v = os::reg::GetValue(os::reg::Hive::ClassesRoot, key, value);
  return v ? v->text : "<missing>";
}

class ServerTest : public ClientTest, public ::testing::WithParamInterface<RegisteredClass> {};

TEST_P(ServerTest, ClassIsRegisteredUnderBothProgIds) {
  const RegisteredClass& c = GetParam();
  const std::string name = c.name;
  const std::string clsid = com::FormatGuid(c.clsid);
  const std::string clsidKey = "CLSID\\" + clsid;
  EXPECT_EQ(RegistryText("ZelBase." + name + ".1"), name + " Class");
  EXPECT_EQ(RegistryText("ZelBase." + name + ".1\\CLSID"), clsid);
  EXPECT_EQ(RegistryText("ZelBase." + name + "\\CurVer"), "ZelBase." + name + ".1");
  EXPECT_EQ(RegistryText(clsidKey), name + " Class");
  EXPECT_EQ(RegistryText(clsidKey + "\\ProgID"), "ZelBase." + name + ".1");
  EXPECT_EQ(RegistryText(clsidKey + "\\VersionIndependentProgID"), "ZelBase." + name);
  EXPECT_TRUE(os::reg::KeyExists(os::reg::Hive::ClassesRoot, clsidKey + "\\Programmable"));
  // Here the named value ThreadingModel must read Apartment, while the key's unnamed value is the
  // library path, checked only for containing libZelBase.
  EXPECT_EQ(RegistryText(clsidKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_NE(RegistryText(clsidKey + "\\InprocServer32").find("libZelBase"), std::string::npos);

  CLSID fromProgId{};
  EXPECT_EQ(CLSIDFromProgID("ZelBase." + name, &fromProgId), S_OK);
  EXPECT_EQ(fromProgId, c.clsid);
}

INSTANTIATE_TEST_SUITE_P(Classes, ServerTest, ::testing::ValuesIn(kClasses),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Only ZelBase.ZelBase may be created by clients: creating Track is refused with
// CLASS_E_CLASSNOTAVAILABLE, and asking the ZelBase class for IDevices gives E_NOINTERFACE.
TEST_F(ClientTest, OnlyZelBaseObjectsAreCreatedByClients) {
  com::ScopedCoInitialize co;
  com::ComPtr<IZelBase> zel;
  ASSERT_EQ(com::CreateInstance("ZelBase.ZelBase.1", zel), S_OK);
  com::ComPtr<IDispatch> dispatch;
  EXPECT_EQ(zel.As(dispatch), S_OK);
  com::ComPtr<ITrack> track;
  EXPECT_EQ(com::CreateInstance("ZelBase.Track", track), CLASS_E_CLASSNOTAVAILABLE);
  com::ComPtr<IUnknown> unknown;
  EXPECT_EQ(CoCreateInstance(CLSID_ZelBase, nullptr, CLSCTX_INPROC_SERVER, IDevices::kIid, unknown.PutVoid()),
            E_NOINTERFACE);
}

TEST_F(ClientTest, TypeLibraryIsRegistered) {
  const std::string lib = "TypeLib\\" + com::FormatGuid(LIBID_ZELBASELib);
  EXPECT_TRUE(os::reg::KeyExists(os::reg::Hive::ClassesRoot, lib + "\\1.0"));
  for (const IID& iid : {IZelBase::kIid, ISlot::kIid, ITrack::kIid}) {
    EXPECT_EQ(RegistryText("Interface\\" + com::FormatGuid(iid) + "\\TypeLib"), com::FormatGuid(LIBID_ZELBASELib));
  }
}

TEST_F(ClientTest, DllGetVersionAnswersOnlyAWholeStructure) {
  // The path is read from the registry, so the test loads the same file that COM would load.
  const std::string path = RegistryText("CLSID\\" + com::FormatGuid(CLSID_ZelBase) + "\\InprocServer32");
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using GetVersion = HRESULT (*)(DLLVERSIONINFO*);
  auto getVersion = reinterpret_cast<GetVersion>(::dlsym(library, "DllGetVersion"));
  ASSERT_NE(getVersion, nullptr);

  // A cbSize of 16 is smaller than the 20-byte structure, so the call must answer S_FALSE and
  // leave every field at 7.
  DLLVERSIONINFO small{16, 7, 7, 7, 7};
  EXPECT_EQ(getVersion(&small), S_FALSE);
  EXPECT_EQ(small.dwMajorVersion, 7u);
  EXPECT_EQ(small.dwPlatformID, 7u);

  // With the full size of 20, the call fills the fields: version 1.1, build 0 (replacing the 9 put
  // there), platform 1.
  DLLVERSIONINFO whole{20, 0, 0, 9, 0};
  EXPECT_EQ(getVersion(&whole), S_OK);
  EXPECT_EQ(whole.dwMajorVersion, 1u);
  EXPECT_EQ(whole.dwMinorVersion, 1u);
  EXPECT_EQ(whole.dwBuildNumber, 0u);
  EXPECT_EQ(whole.dwPlatformID, 1u);
  ::dlclose(library);
}

}  // namespace
}  // namespace zelbase::testing
