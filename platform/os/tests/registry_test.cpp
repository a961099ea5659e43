/*
 * Tests the registry emulation, which keeps each hive in a REGEDIT4 text file below the state
 * root. SetValue, GetValue, DeleteKey and the other os::reg functions read and rewrite that file,
 * and Edit passes a callback the hive's root Key so several changes go out in one write. Each test
 * runs in a fresh ScopedStateRoot. The tests check the exact text written, that every value type
 * reads back equal, and that lines the reader cannot use survive writes. They also check that
 * names and values the file cannot hold are refused, and that child processes' writes are seen and
 * none are lost.
 */
#include "os/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "os/testing/child_process.h"
#include "os/state_root.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace {

using namespace os::reg;
using os::testing::ChildProcess;
using os::testing::ReadText;
using os::testing::WriteText;

// Builds a Value with only its type set; the caller fills in text, bytes, strings or number as the
// type needs.
Value Make(Type type) {
  Value v;
  v.type = type;
  return v;
}

// label names the case in failure messages; name is the value name, empty for the key's default
// value.
struct RoundTripCase {
  const char* label;
  std::string name;
  Value value;
};

// One value of each kind, with edge cases: empty, escape-heavy and UTF-8 strings, and both ends of
// the DWORD range. It also holds a 100-byte binary long enough to span several lines, an empty
// binary and an empty multi-string. The last two carry only bytes, one of type None and one of a
// raw number cast to Type.
std::vector<RoundTripCase> RoundTripCases() {
  Value expand = Make(Type::ExpandString);
  expand.text = "%ROOT%\\bin";
  Value binary = Make(Type::Binary);
  // uint8_t(i * 7) wraps past 255: i = 40 gives 280, stored as 24.
  for (int i = 0; i < 100; ++i) binary.bytes.push_back(uint8_t(i * 7));  // long enough to wrap lines
  Value emptyBinary = Make(Type::Binary);
  Value multi = Make(Type::MultiString);
  multi.strings = {"first", "second \"quoted\"", "C:\\path"};
  Value emptyMulti = Make(Type::MultiString);
  Value qword = Make(Type::Qword);
  qword.number = 0x0123456789ABCDEFull;
  Value none = Make(Type::None);
  none.bytes = {1, 2, 3};
  Value odd = Make(static_cast<Type>(0x20));
  odd.bytes = {0xff};
  return {
      {"default value", "", Value::String("the default")},
      {"plain string", "Name", Value::String("plain")},
      {"empty string", "Empty", Value::String("")},
      {"escapes", "Esc \"name\" \\", Value::String("C:\\dir\\ \"quoted\" \\")},
      {"trailing backslash", "Trail", Value::String("ends in \\")},
      {"line breaks", "Lines", Value::String("one\r\ntwo\nthree")},
      {"utf-8", "Utf8", Value::String("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")},
      {"dword zero", "D0", Value::Dword(0)},
      {"dword max", "DMax", Value::Dword(0xFFFFFFFFu)},
      {"expand string", "Expand", expand},
      {"binary", "Bin", binary},
      {"empty binary", "Bin0", emptyBinary},
      {"multi string", "Multi", multi},
      {"empty multi string", "Multi0", emptyMulti},
      {"qword", "Q", qword},
      {"none", "None", none},
      {"other type", "Odd", odd},
  };
}

// Gives each test its own state root, so every hive file starts absent.
class RegistryTest : public ::testing::Test {
 protected:
  os::testing::ScopedStateRoot root_;
};

TEST_F(RegistryTest, EveryValueTypeSurvivesTheFile) {
  // The key name holds ']' and '[', so the key line must be written in a way that still reads back
  // as this one name.
  const std::string keyPath = "Software\\Vandrel\\Odd]Key [x]";
  for (const auto& c : RoundTripCases()) ASSERT_TRUE(SetValue(Hive::CurrentUser, keyPath, c.name, c.value)) << c.label;
  const std::string text = ReadText(HiveFile(Hive::CurrentUser));

  // A second root that gets only the file: nothing can come from this process's cache.
  os::testing::ScopedStateRoot other;
  // HiveFile now resolves under the second root, so the copied text is the only source each value
  // can be read from.
  WriteText(HiveFile(Hive::CurrentUser), text);
  for (const auto& c : RoundTripCases()) {
    std::optional<Value> read = GetValue(Hive::CurrentUser, keyPath, c.name);
    ASSERT_TRUE(read.has_value()) << c.label;
    EXPECT_EQ(*read, c.value) << c.label;
  }
  // Written again, the file is the same: nothing drifts.
  ASSERT_TRUE(Edit(Hive::CurrentUser, [](Key&) { return true; }));
  // An Edit that changes nothing but returns true still rewrites the file, and the result must
  // match byte for byte.
  EXPECT_EQ(ReadText(HiveFile(Hive::CurrentUser)), text);
}

// Shows the layout: REGEDIT4 and a blank line, then one block per key, each ending in a blank
// line. The parent key comes before its subkey even though the subkey was set first. Values appear
// in the order they were set, with the default value as @. Backslashes and quotes are escaped, and
// a DWORD is written as eight lowercase hex digits, so 42 becomes 0000002a.
TEST_F(RegistryTest, WritesRegeditFourText) {
  ASSERT_TRUE(SetValue(Hive::ClassesRoot, "Rmc.Test\\CLSID", "", Value::String("{1234}")));
  ASSERT_TRUE(SetValue(Hive::ClassesRoot, "Rmc.Test", "Path", Value::String("C:\\a \"b\"")));
  ASSERT_TRUE(SetValue(Hive::ClassesRoot, "Rmc.Test", "Count", Value::Dword(42)));
  const std::string text = ReadText(HiveFile(Hive::ClassesRoot));
  EXPECT_EQ(text,
            "REGEDIT4\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\Rmc.Test]\n"
            "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
            "\"Count\"=dword:0000002a\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\Rmc.Test\\CLSID]\n"
            "@=\"{1234}\"\n"
            "\n");
}

// The reader accepts CR LF ends and comments, joins hex data continued by a trailing backslash,
// and takes DWORD in any case. A dword it cannot parse is left out. So are keys of another hive
// and key deletions written as [-...].
TEST_F(RegistryTest, ReadsHandWrittenFiles) {
  WriteText(HiveFile(Hive::LocalMachine),
            "REGEDIT4\r\n"
            "\r\n"
            "; a comment\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ivi]\r\n"
            "\"IviStandardRootDir\"=\"C:\\\\Ivi\\\\\"\r\n"
            "\"Blob\"=hex:01,02,\\\r\n"
            "  03,04\r\n"
            "\"Word\"=DWORD:0000FFFF\r\n"
            "\"Broken\"=dword:xyz\r\n"
            "[HKEY_CURRENT_USER\\Elsewhere]\r\n"
            "\"Stray\"=\"not this hive\"\r\n"
            "[-HKEY_LOCAL_MACHINE\\Removed]\r\n");
  // The path matches without case, and the file's doubled backslashes read as single ones,
  // including the value's trailing one.
  EXPECT_EQ(GetValue(Hive::LocalMachine, "software\\ivi", "iviStandardRootDir"), Value::String("C:\\Ivi\\"));
  Value blob = Make(Type::Binary);
  blob.bytes = {1, 2, 3, 4};
  EXPECT_EQ(GetValue(Hive::LocalMachine, "SOFTWARE\\Ivi", "Blob"), blob);
  EXPECT_EQ(GetValue(Hive::LocalMachine, "SOFTWARE\\Ivi", "Word"), Value::Dword(0xFFFF));
  EXPECT_FALSE(GetValue(Hive::LocalMachine, "SOFTWARE\\Ivi", "Broken").has_value());
  EXPECT_FALSE(KeyExists(Hive::LocalMachine, "Elsewhere"));
  EXPECT_FALSE(KeyExists(Hive::LocalMachine, "Removed"));
}

// The second SetValue spells the key and value names differently yet writes the same value: the
// new data replaces the old, and the names keep the case they were first written with.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "Software\\Vandrel", "DevName", Value::String("GPIB0::1::INSTR")));
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "SOFTWARE\\VANDREL", "DEVNAME", Value::String("ASRL1::INSTR")));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "software\\vandrel", "devname"), Value::String("ASRL1::INSTR"));
  EXPECT_EQ(SubKeyNames(Hive::CurrentUser, ""), std::vector<std::string>{"Software"});
  EXPECT_EQ(SubKeyNames(Hive::CurrentUser, "software"), std::vector<std::string>{"Vandrel"});
  EXPECT_EQ(ValueNames(Hive::CurrentUser, "Software\\Vandrel"), std::vector<std::string>{"DevName"});
  // Outer and doubled separators do not matter.
  EXPECT_TRUE(KeyExists(Hive::CurrentUser, "\\Software\\\\Vandrel\\"));
}

// DeleteKey matches without case and removes the key with all its subkeys, and a second delete
// finds nothing. DeleteValue with "" removes the default value, and the key stays though it no
// longer holds any value.
TEST_F(RegistryTest, DeletesKeysWithTheirSubtreeAndValues) {
  ASSERT_TRUE(SetValue(Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32", "", Value::String("/lib/a.so")));
  ASSERT_TRUE(SetValue(Hive::ClassesRoot, "CLSID\\{B}", "", Value::String("b")));
  ASSERT_TRUE(CreateKey(Hive::ClassesRoot, "CLSID\\{C}"));
  EXPECT_EQ(SubKeyNames(Hive::ClassesRoot, "CLSID"), (std::vector<std::string>{"{A}", "{B}", "{C}"}));

  EXPECT_TRUE(DeleteKey(Hive::ClassesRoot, "clsid\\{a}"));
  EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(DeleteKey(Hive::ClassesRoot, "CLSID\\{A}"));
  EXPECT_TRUE(DeleteValue(Hive::ClassesRoot, "CLSID\\{B}", ""));
  EXPECT_FALSE(DeleteValue(Hive::ClassesRoot, "CLSID\\{B}", ""));
  EXPECT_TRUE(KeyExists(Hive::ClassesRoot, "CLSID\\{B}"));
  // Empty keys are kept in the file.
  os::testing::ScopedStateRoot other;
  // HiveFile now points into the new root, so the old file is read by its path under root_.
  WriteText(HiveFile(Hive::ClassesRoot), ReadText(std::filesystem::path(root_.Path()) / "registry" / "HKEY_CLASSES_ROOT.reg"));
  EXPECT_EQ(SubKeyNames(Hive::ClassesRoot, "CLSID"), (std::vector<std::string>{"{B}", "{C}"}));
}

// Line breaks in key or value names are refused. Inside Edit one bad name fails the whole write,
// so even the well-named key Fine is not stored.
TEST_F(RegistryTest, RefusesNamesTheFileCannotHold) {
  EXPECT_FALSE(SetValue(Hive::CurrentUser, "Key", "two\nlines", Value::String("x")));
  EXPECT_FALSE(SetValue(Hive::CurrentUser, "Bad\nKey", "v", Value::String("x")));
  EXPECT_FALSE(SetValue(Hive::CurrentUser, "Bad\rKey", "v", Value::String("x")));
  EXPECT_FALSE(SetValue(Hive::CurrentUser, "Key", "cr\r", Value::String("x")));
  EXPECT_FALSE(Edit(Hive::CurrentUser, [](Key& root) {
    root.Create("Fine").SetValue("with\rbreak", Value::Dword(1));
    return true;
  }));
  EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Fine"));
}

// Whatever is accepted reads back equal; what the file could not give back is refused.
TEST_F(RegistryTest, RefusesValuesTheFileCannotGiveBack) {
  // Builds a multi-string Value from the given list.
  auto multi = [](std::vector<std::string> strings) {
    Value v = Make(Type::MultiString);
    v.strings = std::move(strings);
    return v;
  };
  // Each of these values carries a field its type does not use, or a number too wide for its type:
  // 0x100000000 is 2^32, one past the DWORD range.
  Value wideDword = Value::Dword(1);
  wideDword.number = 0x100000000ull;
  Value dwordWithText = Value::Dword(1);
  dwordWithText.text = "stray";
  Value stringWithBytes = Value::String("s");
  stringWithBytes.bytes = {1};
  Value binaryWithNumber = Make(Type::Binary);
  binaryWithNumber.number = 3;
  // A multi-string with any empty entry is refused, even a list holding only "", while an empty
  // list is accepted. A NUL is refused inside a multi-string entry but accepted inside a plain
  // string.
  const std::pair<const char*, Value> refused[] = {
      {"empty string inside a multi-string", multi({"a", "", "b"})},
      {"only an empty string", multi({""})},
      {"NUL inside a multi-string", multi({std::string("a\0b", 3)})},
      {"DWORD beyond 32 bits", wideDword},
      {"text beside a DWORD", dwordWithText},
      {"bytes beside a string", stringWithBytes},
      {"number beside binary data", binaryWithNumber},
  };
  // Each refusal is checked through both SetValue and Edit, and neither may leave the value
  // readable.
  for (const auto& refusal : refused) {
    const auto& [what, value] = refusal;
    EXPECT_FALSE(SetValue(Hive::CurrentUser, "Key", "v", value)) << what;
    // Captures the case, not its binding: clang 14 cannot capture a structured binding.
    EXPECT_FALSE(Edit(Hive::CurrentUser, [&refusal](Key& root) {
      root.Create("Key").SetValue("v", refusal.second);
      return true;
    })) << what;
    EXPECT_FALSE(GetValue(Hive::CurrentUser, "Key", "v").has_value()) << what;
  }
  // Each accepted value is written over the same name in turn and must read back equal.
  const Value accepted[] = {multi({"a", "b"}), multi({}), Value::String(std::string("a\0b", 3))};
  for (const Value& value : accepted) {
    ASSERT_TRUE(SetValue(Hive::CurrentUser, "Key", "v", value));
    EXPECT_EQ(GetValue(Hive::CurrentUser, "Key", "v"), value);
  }
}

// A hive file with lines that no write could keep (written by hand or by
// another program) still takes writes: those lines stay out of the hive, and
// a comment never swallows the key after it.
TEST_F(RegistryTest, AHiveWithUnwritableLinesStillTakesWrites) {
  // The file holds a key whose name contains a CR, a value name with a CR, and a comment ending in
  // a backslash. The reader skips the first two and does not treat the comment's backslash as a
  // line continuation, so [After] is still read.
  WriteText(HiveFile(Hive::CurrentUser),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Bad\rKey]\n"
            "\"v\"=dword:00000001\n"
            "\n"
            "[HKEY_CURRENT_USER\\Good]\n"
            "\"bad\rname\"=\"x\"\n"
            "\"kept\"=\"y\"\n"
            "; a comment that ends in a backslash \\\n"
            "[HKEY_CURRENT_USER\\After]\n"
            "\"a\"=\"z\"\n"
            "\"multi\"=hex(7):61,00,00,62,00,00\n");
  EXPECT_EQ(GetValue(Hive::CurrentUser, "After", "a"), Value::String("z"));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Good", "kept"), Value::String("y"));
  // Only "kept" is listed, because the value name with a CR never enters the hive.
  EXPECT_EQ(ValueNames(Hive::CurrentUser, "Good"), std::vector<std::string>{"kept"});
  // A write to an unrelated key and a write to the key beside the skipped line both succeed, and
  // [After] reads as before.
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "Unrelated", "n", Value::Dword(7)));
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "Good", "kept", Value::String("changed")));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Unrelated", "n"), Value::Dword(7));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Good", "kept"), Value::String("changed"));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "After", "a"), Value::String("z"));
  // The lines that stay out of the hive stay in the file, as they stood.
  const std::string text = ReadText(HiveFile(Hive::CurrentUser));
  // The skipped key block and value line are written back just as they stood.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Bad\rKey]\n\"v\"=dword:00000001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"bad\rname\"=\"x\"\n"), std::string::npos) << text;
}

// A write never drops a line that the reader did not understand: each kind of
// such line stands in the file, unchanged, after two writes to the key beside
// it, and the hive around it reads as before.
TEST_F(RegistryTest, WritesKeepEveryLineTheyDidNotUnderstand) {
  // label names the case; lines are written right after DevName inside the key that the test
  // rewrites.
  struct Case {
    const char* label;
    std::string lines;  // as they stand in the file, after the value the test changes
  };
  // Lines the reader rejects or that belong elsewhere: malformed or out-of-range numbers and hex,
  // value and key deletions, and broken quotes or a lone name. They also include comments, a key
  // line without its ']', another hive's key and a hive name that only begins like this one's.
  const Case cases[] = {
      {"nine-digit dword", "\"Wide\"=dword:123456789\n"},
      {"qword form", "\"Q\"=qword:0000000000000001\n"},
      {"hex it cannot read", "\"Bad\"=hex:zz,01\n"},
      {"hex over two lines", "\"Long\"=hex(3):01,02,\\\n  0g,04\n"},
      {"hex with CRLF", "\"Crlf\"=hex:1,2,3g\r\n"},
      {"value deletion", "\"Old\"=-\n"},
      {"unterminated string", "\"Open\"=\"no end\n"},
      {"unterminated name", "\"no end=dword:00000001\n"},
      {"no equals sign", "\"Lonely\"\n"},
      {"comment", "; keep me \\\n"},
      {"key line without ]", "[HKEY_CURRENT_USER\\Software\\Open\n\"x\"=\"in it\"\n"},
      {"another hive's key", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"x\"=\"y\"\n"},
      {"key deletion", "[-HKEY_CURRENT_USER\\Software\\Gone]\n"},
      {"a name that is not the hive's", "[HKEY_CURRENT_USERS\\X]\n@=\"z\"\n"},
  };
  const std::string key = "Software\\Vandrel\\Rmc7300_Utilities\\2";
  // Each case gets a fresh root, and its file has a comment before the first key and another key
  // after the odd lines.
  for (const Case& c : cases) {
    os::testing::ScopedStateRoot root;
    WriteText(HiveFile(Hive::CurrentUser), "REGEDIT4\n; before every key\n\n[HKEY_CURRENT_USER\\" + key +
                                                "]\n\"DevName\"=\"ASRL1::INSTR\"\n" + c.lines +
                                                "\n[HKEY_CURRENT_USER\\Software\\Next]\n\"n\"=dword:00000002\n");
    // After the first write, the odd lines and the leading comment must still stand, and both the
    // changed key and the next key must read back.
    ASSERT_TRUE(SetValue(Hive::CurrentUser, key, "DevName", Value::String("TCPIP0::host::5025::SOCKET"))) << c.label;
    const std::string once = ReadText(HiveFile(Hive::CurrentUser));
    EXPECT_NE(once.find(c.lines), std::string::npos) << c.label << "\n" << once;
    EXPECT_NE(once.find("; before every key\n"), std::string::npos) << c.label << "\n" << once;
    EXPECT_EQ(GetValue(Hive::CurrentUser, key, "DevName"), Value::String("TCPIP0::host::5025::SOCKET")) << c.label;
    EXPECT_EQ(GetValue(Hive::CurrentUser, "Software\\Next", "n"), Value::Dword(2)) << c.label;
    // A second write starts from a file that already holds the kept lines, and they must survive
    // it too.
    ASSERT_TRUE(SetValue(Hive::CurrentUser, key, "DevName", Value::String("ASRL2::INSTR"))) << c.label;
    const std::string twice = ReadText(HiveFile(Hive::CurrentUser));
    EXPECT_NE(twice.find(c.lines), std::string::npos) << c.label << "\n" << twice;
  }
}

// A value set, or removed, by a name that a kept line carries replaces that line.
TEST_F(RegistryTest, AValueWrittenReplacesTheLineOfItsName) {
  // The file holds v as a qword line and w as a nine-digit dword, and the reader keeps both only
  // as lines. Setting V, matched without case, replaces the v line with a DWORD, and removing w
  // drops its line. `|| true` makes the callback return true whatever RemoveValue reports, so the
  // file is written.
  WriteText(HiveFile(Hive::CurrentUser), "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"v\"=qword:1\n\"w\"=dword:123456789\n");
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "K", "V", Value::Dword(5)));
  ASSERT_TRUE(Edit(Hive::CurrentUser, [](Key& root) { return root.Find("K")->RemoveValue("w") || true; }));
  const std::string text = ReadText(HiveFile(Hive::CurrentUser));
  EXPECT_EQ(text, "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"V\"=dword:00000005\n\n");
}

TEST_F(RegistryTest, KeysDeeperThanAHiveHoldsStayOut) {
  // The loop runs kMaxKeyDepth + 1 times, so the key lies one level deeper than a hive holds.
  std::string deep = "HKEY_CURRENT_USER";
  for (size_t i = 0; i <= kMaxKeyDepth; ++i) deep += "\\k";
  WriteText(HiveFile(Hive::CurrentUser), "REGEDIT4\n\n[" + deep + "]\n\"v\"=dword:00000001\n\n"
                                         "[HKEY_CURRENT_USER\\Shallow]\n\"v\"=dword:00000002\n");
  // The deep key is left out along with all its ancestors, while the hive still reads Shallow and
  // takes writes. Creating such a path inside Edit fails the write.
  EXPECT_FALSE(KeyExists(Hive::CurrentUser, "k"));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Shallow", "v"), Value::Dword(2));
  EXPECT_TRUE(SetValue(Hive::CurrentUser, "Other", "v", Value::Dword(3)));
  EXPECT_FALSE(Edit(Hive::CurrentUser, [](Key& root) {
    std::string path;
    for (size_t i = 0; i <= kMaxKeyDepth; ++i) path += "k\\";
    root.Create(path);
    return true;
  }));
}

// A callback that returns false makes Edit succeed but leaves no file; one that returns true
// stores both values in the order set.
TEST_F(RegistryTest, EditWritesOnlyWhenAsked) {
  EXPECT_TRUE(Edit(Hive::LocalMachine, [](Key& root) {
    root.Create("Discarded");
    return false;
  }));
  EXPECT_FALSE(std::filesystem::exists(HiveFile(Hive::LocalMachine)));

  ASSERT_TRUE(Edit(Hive::LocalMachine, [](Key& root) {
    Key& key = root.Create("A\\B");
    key.SetValue("one", Value::Dword(1));
    key.SetValue("two", Value::Dword(2));
    return true;
  }));
  EXPECT_EQ(ValueNames(Hive::LocalMachine, "A\\B"), (std::vector<std::string>{"one", "two"}));
}

// Hive files get mode 0600 and the registry folder gets 0700.
TEST_F(RegistryTest, FilesArePrivateToTheUser) {
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "K", "v", Value::Dword(1)));
  struct stat st {};
  ASSERT_EQ(::stat(HiveFile(Hive::CurrentUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root_.Path() / "registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// "after!" is as long as "before", so only the content tells that the child changed the cached
// hive.
TEST_F(RegistryTest, SeesChangesOfAnotherProcess) {
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "K", "v", Value::String("before")));
  EXPECT_EQ(GetValue(Hive::CurrentUser, "K", "v"), Value::String("before"));  // now cached
  ChildProcess child([] { return SetValue(Hive::CurrentUser, "K", "v", Value::String("after!")); });
  ASSERT_TRUE(child.Succeeded());
  EXPECT_EQ(GetValue(Hive::CurrentUser, "K", "v"), Value::String("after!"));
}

// Four writer processes add 25 DWORDs each to one key while a reader checks every snapshot. Each
// snapshot must start with REGEDIT4 and end in a blank line, and the number of values must never
// drop. The reader stops after 400 reads or once it has seen all 100 values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  ASSERT_TRUE(CreateKey(Hive::LocalMachine, "Shared"));

  ChildProcess reader([] {
    // Watches the file while the writers work: it always parses whole and only grows.
    size_t seen = 0;
    for (int i = 0; i < 400 && seen < kWriters * kValuesEach; ++i) {
      std::string text = ReadText(HiveFile(Hive::LocalMachine));
      // rfind with position 0 can only match at the start, so it checks that the text begins with
      // the header.
      if (text.rfind("REGEDIT4\n", 0) != 0 || text.size() < 2 || text.substr(text.size() - 2) != "\n\n") return false;
      size_t count = ValueNames(Hive::LocalMachine, "Shared").size();
      if (count < seen) return false;
      seen = count;
      usleep(1000);
    }
    return true;
  });
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([w] {
      for (int i = 0; i < kValuesEach; ++i) {
        if (!SetValue(Hive::LocalMachine, "Shared", "w" + std::to_string(w) + "_" + std::to_string(i), Value::Dword(uint32_t(i)))) {
          return false;
        }
      }
      return true;
    }));
  }
  for (auto& writer : writers) EXPECT_TRUE(writer->Succeeded());
  EXPECT_TRUE(reader.Succeeded());
  // All 100 values must be present, and each writer's last value must hold its number, 24.
  EXPECT_EQ(ValueNames(Hive::LocalMachine, "Shared").size(), size_t(kWriters * kValuesEach));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(GetValue(Hive::LocalMachine, "Shared", "w" + std::to_string(w) + "_" + std::to_string(kValuesEach - 1)),
              Value::Dword(kValuesEach - 1));
  }
}

// HiveFile and the cached hive follow the innermost ScopedStateRoot. The second root sees no
// value, and once it ends the first root's value reads again.
TEST(RegistryRootTest, HivesFollowTheStateRoot) {
  os::testing::ScopedStateRoot first;
  ASSERT_TRUE(SetValue(Hive::CurrentUser, "K", "v", Value::String("first")));
  {
    os::testing::ScopedStateRoot second;
    EXPECT_FALSE(GetValue(Hive::CurrentUser, "K", "v").has_value());
    EXPECT_EQ(HiveFile(Hive::CurrentUser), (second.Path() / "registry" / "HKEY_CURRENT_USER.reg").string());
  }
  EXPECT_EQ(GetValue(Hive::CurrentUser, "K", "v"), Value::String("first"));
}

}  // namespace
