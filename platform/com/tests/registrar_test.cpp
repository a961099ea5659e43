/*
 * Tests RegisterScript and UnregisterScript, which apply and reverse a registry script whose
 * %NAME% variables are filled from RegistrarVariables. Each fixture test holds a ScopedStateRoot
 * for its lifetime and reads the results back through os::reg. The tests cover a round trip,
 * repeated registration, how unregistering spares content the script did not write, and the
 * NoRemove, ForceRemove and Delete keywords. Malformed scripts and over-deep nesting must fail
 * with a descriptive error and write nothing.
 */
#include "com/registrar.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"

namespace {

using os::reg::Hive;
using testing::HasSubstr;

// A bare name with "= s" sets a key's default value, while "val" sets a named value. "d" takes
// decimal or hex DWORDs, and a doubled quote inside quotes stands for one quote. NoRemove keeps
// CLSID on unregister, and ForceRemove on the class key removes its whole subtree. Both the short
// HKCR and the long HKEY_CURRENT_USER root names are used.
constexpr const char* kClassScript = R"(
HKCR
{
    Test.Thing.1 = s 'Thing Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
        {
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            MiscStatus = s '0'
            {
                '1' = s '132497'
            }
        }
    }
}
HKEY_CURRENT_USER
{
    Software
    {
        Test
        {
            val Count = d '42'
            val Mask = d '0x20191'
            val 'Quoted Name' = s 'it''s'
        }
    }
}
)";

const char* kClsidKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";

class Registrar : public testing::Test {
 protected:
  os::testing::ScopedStateRoot root_;
  // The module path holds blanks and a quote, to show that a substituted text is not parsed again.
  com::RegistrarVariables variables_{{"MODULE", "/opt/rmc 7300/lib/it's.so"}};

  // A missing value reads as "<missing>" so it differs from an empty one. An empty name reads the
  // key's default value.
  static std::string Text(Hive hive, const std::string& key, const std::string& name = "") {
    const auto value = os::reg::GetValue(hive, key, name);
    return value ? value->text : "<missing>";
  }
};

TEST_F(Registrar, RegisterAndUnregisterRoundTrip) {
  ASSERT_EQ(com::RegisterScript(kClassScript, variables_), S_OK);
  EXPECT_EQ(Text(Hive::ClassesRoot, "Test.Thing.1"), "Thing Class");
  EXPECT_EQ(Text(Hive::ClassesRoot, "Test.Thing.1\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(Text(Hive::ClassesRoot, std::string(kClsidKey) + "\\InprocServer32"), "/opt/rmc 7300/lib/it's.so")
      << "a replaced text with blanks and a quote stays one value";
  EXPECT_EQ(Text(Hive::ClassesRoot, std::string(kClsidKey) + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_TRUE(os::reg::KeyExists(Hive::ClassesRoot, std::string(kClsidKey) + "\\Programmable"));
  EXPECT_EQ(Text(Hive::ClassesRoot, std::string(kClsidKey) + "\\MiscStatus\\1"), "132497");
  EXPECT_EQ(os::reg::GetValue(Hive::CurrentUser, "Software\\Test", "Count"), os::reg::Value::Dword(42));
  EXPECT_EQ(os::reg::GetValue(Hive::CurrentUser, "Software\\Test", "Mask"), os::reg::Value::Dword(0x20191));
  EXPECT_EQ(Text(Hive::CurrentUser, "Software\\Test", "Quoted Name"), "it's");

  // Registering twice changes nothing.
  ASSERT_EQ(com::RegisterScript(kClassScript, variables_), S_OK);
  // The three subkeys are Programmable, InprocServer32 and MiscStatus, so a second run added no
  // duplicates.
  EXPECT_EQ(os::reg::SubKeyNames(Hive::ClassesRoot, kClsidKey).size(), 3u);

  ASSERT_EQ(com::UnregisterScript(kClassScript, variables_), S_OK);
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "Test.Thing.1"));
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, kClsidKey));
  EXPECT_TRUE(os::reg::KeyExists(Hive::ClassesRoot, "CLSID")) << "NoRemove";
  // Neither Software nor Test is marked NoRemove, and nothing else remains under them, so both go.
  EXPECT_FALSE(os::reg::KeyExists(Hive::CurrentUser, "Software"));
}

TEST_F(Registrar, UnregisterKeepsWhatTheScriptDidNotWrite) {
  ASSERT_EQ(com::RegisterScript(kClassScript, variables_), S_OK);
  ASSERT_TRUE(os::reg::SetValue(Hive::ClassesRoot, "Test.Thing.1", "Extra", os::reg::Value::String("mine")));
  ASSERT_TRUE(os::reg::SetValue(Hive::CurrentUser, "Software\\Test", "Count", os::reg::Value::Dword(7)));
  ASSERT_TRUE(os::reg::CreateKey(Hive::ClassesRoot, std::string(kClsidKey) + "\\Foreign"));
  ASSERT_TRUE(os::reg::CreateKey(Hive::CurrentUser, "Software\\Other"));

  ASSERT_EQ(com::UnregisterScript(kClassScript, variables_), S_OK);
  // Test.Thing.1 still holds the foreign value Extra, so that key survives while its CLSID child,
  // written by the script, is removed.
  EXPECT_EQ(Text(Hive::ClassesRoot, "Test.Thing.1", "Extra"), "mine");
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "Test.Thing.1\\CLSID"));
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, kClsidKey)) << "ForceRemove takes the whole subtree";
  EXPECT_EQ(os::reg::GetValue(Hive::CurrentUser, "Software\\Test", "Count"), os::reg::Value::Dword(7))
      << "a value changed since registration is not the script's any more";
  EXPECT_TRUE(os::reg::KeyExists(Hive::CurrentUser, "Software\\Other"));
}

TEST_F(Registrar, ForceRemoveClearsOldContentOnRegister) {
  ASSERT_TRUE(os::reg::CreateKey(Hive::ClassesRoot, std::string(kClsidKey) + "\\Stale"));
  ASSERT_TRUE(os::reg::CreateKey(Hive::ClassesRoot, "Test.Thing.1\\Kept"));
  ASSERT_EQ(com::RegisterScript(kClassScript, variables_), S_OK);
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, std::string(kClsidKey) + "\\Stale"));
  // Stale goes because the class key is ForceRemove. Kept stays because Test.Thing.1 is not.
  EXPECT_TRUE(os::reg::KeyExists(Hive::ClassesRoot, "Test.Thing.1\\Kept"));
}

TEST_F(Registrar, DeleteRemovesAKeyOnRegister) {
  ASSERT_TRUE(os::reg::CreateKey(Hive::LocalMachine, "Software\\Old\\Sub"));
  // Delete removes Old together with its subkey Sub, while the enclosing Software stays.
  ASSERT_EQ(com::RegisterScript("HKLM { Software { Delete Old } }", {}), S_OK);
  EXPECT_FALSE(os::reg::KeyExists(Hive::LocalMachine, "Software\\Old"));
  EXPECT_TRUE(os::reg::KeyExists(Hive::LocalMachine, "Software"));
  EXPECT_EQ(com::RegisterScript("HKCR { %% = s '100%%' }", {}), S_OK) << "%% is a percent sign";
  EXPECT_EQ(Text(Hive::ClassesRoot, "%"), "100%");
}

TEST_F(Registrar, ScriptErrorsFailAndChangeNothing) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Each of these scripts must fail as a whole with a description containing its message. Several
  // start with a valid entry, Good, which must still not be written, so the script is checked
  // before anything is written. The value 4294967296 is 2^32, one past the largest 32-bit value.
  const Case cases[] = {
      {"HKCR { Good = s 'x' \n Bad = s 'unterminated }", "unterminated"},
      {"HKCR { Good = s 'x' ", "missing '}'"},
      {"HKXX { Good = s 'x' }", "unknown registry root"},
      {"HKCR { Good = s x }", "quoted value"},
      {"HKCR { Good = q 'x' }", "unknown value type"},
      {"HKCR { Good = d 'ten' }", "32-bit number"},
      {"HKCR { Good = d '4294967296' }", "32-bit number"},
      {"HKCR { val = s 'x' }", "expected a name"},
      {"HKCR { val Name 'x' }", "'='"},
      {"HKCR { Good = s '%NOSUCH%' }", "unknown variable"},
      {"HKCR { 'a\\b' = s 'x' }", "'\\'"},
      {"HKCR { Delete Good = s 'x' }", "Delete"},
      {"HKCR { Good { } } }", "registry root"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(com::RegisterScript(c.script, variables_), E_FAIL) << c.script;
    EXPECT_THAT(com::TakeErrorDescription(), HasSubstr(c.message)) << c.script;
    EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "Good")) << c.script;
    EXPECT_EQ(com::UnregisterScript(c.script, variables_), E_FAIL) << c.script;
  }
  EXPECT_EQ(com::RegisterScript("HKCR {\n\n  X = = }", {}), E_FAIL);
  EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("line 3"));
}

// Keys nest as deep as a hive holds, no deeper; a script nested far beyond
// that (20000 levels) fails cleanly instead of running off the stack.
TEST_F(Registrar, NestingBeyondWhatAHiveHoldsIsRefused) {
  // Builds a script with the given number of nested keys, all named Good, and a value V at the
  // bottom.
  auto nested = [](size_t levels) {
    std::string script = "HKCR { ";
    for (size_t i = 0; i < levels; ++i) script += "Good { ";
    script += "val V = s 'deep' ";
    for (size_t i = 0; i < levels; ++i) script += "} ";
    return script + "}";
  };
  // Both 20000 levels and one level past kMaxKeyDepth must be refused, while exactly kMaxKeyDepth
  // levels succeeds.
  for (size_t levels : {size_t{20000}, os::reg::kMaxKeyDepth + 1}) {
    EXPECT_EQ(com::RegisterScript(nested(levels), variables_), E_FAIL) << levels;
    EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("nested too deep")) << levels;
    EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "Good")) << levels;
  }
  ASSERT_EQ(com::RegisterScript(nested(os::reg::kMaxKeyDepth), variables_), S_OK) << com::TakeErrorDescription();
  std::string path;
  // The path has kMaxKeyDepth "Good\" segments, so adding "Deeper" goes one level past the limit.
  for (size_t i = 0; i < os::reg::kMaxKeyDepth; ++i) path += "Good\\";
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, path, "V"), os::reg::Value::String("deep"));
  // A hive path deeper than that is refused at the call.
  EXPECT_FALSE(os::reg::SetValue(Hive::ClassesRoot, path + "Deeper", "V", os::reg::Value::Dword(1)));
}

}  // namespace
