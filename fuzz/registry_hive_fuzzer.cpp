// Registry hive files (REGEDIT4 text): any text parses into a hive that the
// writer can write, and writing and parsing again gives the same text; a value
// and name that a write accepts read back equal.
#include <string>

#include "fuzz_check.h"
#include "os/registry.h"
#include "regedit_format.h"

namespace {

using os::reg::Key;
using os::reg::Type;
using os::reg::Value;
namespace detail = os::reg::detail;

constexpr std::string_view kHive = "HKEY_CURRENT_USER";

// A value of the type that the first byte picks, its data from the rest.
Value ValueOf(std::string_view bytes) {
  Value v;
  static constexpr Type kTypes[] = {Type::String, Type::ExpandString, Type::Binary, Type::Dword,
                                    Type::MultiString, Type::Qword, Type::None, static_cast<Type>(0x20)};
  if (bytes.empty()) return v;
  v.type = kTypes[static_cast<unsigned char>(bytes[0]) % std::size(kTypes)];
  const std::string_view rest = bytes.substr(1);
  switch (v.type) {
    case Type::String:
    case Type::ExpandString: v.text = std::string(rest); break;
    case Type::Dword:
    case Type::Qword:
      for (char c : rest.substr(0, 8)) v.number = (v.number << 8) | static_cast<unsigned char>(c);
      break;
    case Type::MultiString: {
      size_t start = 0;
      while (start <= rest.size()) {
        const size_t bar = rest.find('|', start);
        v.strings.emplace_back(rest.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
      break;
    }
    default: v.bytes.assign(rest.begin(), rest.end()); break;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  // The file as a whole.
  auto root = detail::ParseRegedit(text, kHive);
  const auto written = detail::FormatRegedit(*root, kHive);
  FUZZ_CHECK(written.has_value());  // a parsed hive never holds what cannot be written
  auto again = detail::ParseRegedit(*written, kHive);
  const auto rewritten = detail::FormatRegedit(*again, kHive);
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);

  // One value: the input split at its first NUL into name and value.
  const size_t split = text.find('\0');
  const std::string_view name = text.substr(0, std::min(split, size_t(40)));
  const Value value = ValueOf(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  if (detail::WritableName(name) && detail::WritableValue(value)) {
    Key hive;
    hive.Create("Key\\Sub").SetValue(name, value);
    const auto file = detail::FormatRegedit(hive, kHive);
    FUZZ_CHECK(file.has_value());
    auto reread = detail::ParseRegedit(*file, kHive);
    const Key* key = reread->Find("Key\\Sub");
    FUZZ_CHECK(key != nullptr);
    const Value* back = key->GetValue(name);
    FUZZ_CHECK(back != nullptr && *back == value);
  }
  return 0;
}
