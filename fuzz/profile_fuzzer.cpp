// Profile (INI) files: any text parses; what is read stays the same through a
// rewrite of the file and through writes to other keys; a value that a write
// accepts reads back as written (trimmed, as the profile call reads values).
#include <map>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "os/profile.h"

namespace {

using os::profile::Document;

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every value the document answers, by folded section and key name.
std::map<std::pair<std::string, std::string>, std::string> Values(const Document& doc) {
  std::map<std::pair<std::string, std::string>, std::string> values;
  for (const std::string& section : doc.SectionNames()) {
    for (const std::string& key : doc.KeyNames(section)) {
      values[{Fold(section), Fold(key)}] = doc.GetString(section, key);
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  Document doc(text);
  const auto values = Values(doc);

  // A rewrite gives back what was read, and rewriting again changes nothing.
  const std::string rewritten = doc.Text();
  Document again(rewritten);
  FUZZ_CHECK(Values(again) == values);
  FUZZ_CHECK(again.Text() == rewritten);

  // A write elsewhere leaves every other value as it was.
  const std::string section = "fuzz new section";
  if (!doc.HasSection(section)) {
    Document edited(rewritten);
    FUZZ_CHECK(edited.WriteString(section, "k", "v"));
    Document reread(edited.Text());
    auto after = Values(reread);
    FUZZ_CHECK(after.erase({section, "k"}) == 1);
    FUZZ_CHECK(after == values);
  }

  // The input's last bytes as a value (and its first as a key): what a write
  // accepts reads back as written.
  const std::string_view value = text.substr(text.size() > 24 ? text.size() - 24 : 0);
  const std::string_view key = text.substr(0, std::min<size_t>(text.size(), 8));
  Document target(rewritten);
  if (target.WriteString("S", key, value)) {
    Document reread(target.Text());
    FUZZ_CHECK(reread.GetString("S", key, "<missing>") == TrimBlanks(value));
  }
  return 0;
}
