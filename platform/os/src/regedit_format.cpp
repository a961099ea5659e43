#include "regedit_format.h"

#include <cstdio>
#include <vector>

#include "file_util.h"

namespace os::reg::detail {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr size_t kHexLineWidth = 76;

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithI(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && os::EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One logical line: its text (continuations joined) and the physical lines it
// came from, as they stood (joined by line feeds, without the last one).
struct LogicalLine {
  std::string text;
  std::string raw;
};

// Logical lines: hex lists continue over lines that end in a backslash.
std::vector<LogicalLine> LogicalLines(std::string_view text) {
  std::vector<LogicalLine> lines;
  std::string pending;
  std::string pendingRaw;
  bool continuing = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (continuing) pendingRaw.push_back('\n');
    pendingRaw.append(line);
    line = TrimRight(line);
    if (continuing) line = TrimLeft(line);
    // Only value lines (hex lists) continue; a comment or key line that ends in
    // a backslash ends there and never swallows the next line.
    const std::string_view start = continuing ? std::string_view(pending) : TrimLeft(line);
    const bool valueLine = !start.empty() && (start.front() == '"' || start.front() == '@');
    bool continues = valueLine && !line.empty() && line.back() == '\\';
    if (continues) line.remove_suffix(1);
    pending.append(line);
    continuing = continues;
    if (!continues) {
      lines.push_back({std::move(pending), std::move(pendingRaw)});
      pending.clear();
      pendingRaw.clear();
    }
  }
  // A line still continued at the end of the text ends as if an empty line
  // followed, which is how it is written back.
  if (continuing) lines.push_back({std::move(pending), std::move(pendingRaw.append("\n"))});
  return lines;
}

// Reads a quoted text at the start of `s` (after the opening quote is checked),
// undoing the \\ and \" escapes. Leaves `s` after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  size_t i = 1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);
  }
  if (i >= s.size()) return std::nullopt;
  s.remove_prefix(i + 1);
  return out;
}

std::optional<std::vector<uint8_t>> ReadHexBytes(std::string_view s) {
  std::vector<uint8_t> bytes;
  s = TrimLeft(TrimRight(s));
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view item = TrimLeft(TrimRight(s.substr(0, comma)));
    s = comma == std::string_view::npos ? std::string_view() : TrimLeft(s.substr(comma + 1));
    if (item.empty() && comma == std::string_view::npos) break;  // trailing comma
    if (item.size() < 1 || item.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : item) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes.push_back(uint8_t(value));
  }
  return bytes;
}

uint64_t LittleEndian(const std::vector<uint8_t>& bytes, size_t width) {
  uint64_t n = 0;
  for (size_t i = 0; i < width && i < bytes.size(); ++i) n |= uint64_t(bytes[i]) << (8 * i);
  return n;
}

std::string TextOf(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::vector<std::string> StringsOf(const std::vector<uint8_t>& bytes) {
  // Each string ends in NUL; an empty string ends the list.
  std::vector<std::string> strings;
  std::string current;
  for (uint8_t b : bytes) {
    if (b != 0) {
      current.push_back(char(b));
      continue;
    }
    if (current.empty()) return strings;
    strings.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) strings.push_back(std::move(current));
  return strings;
}

Value ValueOfHex(uint32_t typeCode, std::vector<uint8_t> bytes) {
  Value v;
  v.type = static_cast<Type>(typeCode);
  switch (v.type) {
    case Type::String:
    case Type::ExpandString: v.text = TextOf(bytes); break;
    case Type::Dword: v.number = LittleEndian(bytes, 4); break;
    case Type::Qword: v.number = LittleEndian(bytes, 8); break;
    case Type::MultiString: v.strings = StringsOf(bytes); break;
    default: v.bytes = std::move(bytes); break;
  }
  return v;
}

std::optional<Value> ReadData(std::string_view s) {
  s = TrimLeft(s);
  if (!s.empty() && s.front() == '"') {
    std::optional<std::string> text = ReadQuoted(s);
    if (!text) return std::nullopt;
    return Value::String(std::move(*text));
  }
  if (StartsWithI(s, "dword:")) {
    std::string_view digits = TrimRight(s.substr(6));
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t n = 0;
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      n = n * 16 + uint32_t(digit);
    }
    return Value::Dword(n);
  }
  if (StartsWithI(s, "hex:")) {
    auto bytes = ReadHexBytes(s.substr(4));
    if (!bytes) return std::nullopt;
    Value v;
    v.type = Type::Binary;
    v.bytes = std::move(*bytes);
    return v;
  }
  if (StartsWithI(s, "hex(")) {
    size_t close = s.find("):");
    if (close == std::string_view::npos || close <= 4 || close > 12) return std::nullopt;
    uint32_t typeCode = 0;
    for (char c : s.substr(4, close - 4)) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      typeCode = typeCode * 16 + uint32_t(digit);
    }
    auto bytes = ReadHexBytes(s.substr(close + 2));
    if (!bytes) return std::nullopt;
    return ValueOfHex(typeCode, std::move(*bytes));
  }
  return std::nullopt;  // deletions ("-") and unknown forms
}

// The name of a value line ("@" or a quoted name), leaving `line` after it;
// none when the line names no value it can read.
std::optional<std::string> ReadValueName(std::string_view& line) {
  if (line.empty()) return std::nullopt;
  if (line.front() == '@') {
    line.remove_prefix(1);
    return std::string();
  }
  return ReadQuoted(line);
}

// A value line as name and value; none when the line is not one the hive can
// hold (a name or value no write could keep stays out of the hive).
std::optional<std::pair<std::string, Value>> ReadValueLine(std::string_view line) {
  std::optional<std::string> name = ReadValueName(line);
  if (!name) return std::nullopt;
  line = TrimLeft(line);
  if (line.empty() || line.front() != '=' || !WritableName(*name)) return std::nullopt;
  std::optional<Value> value = ReadData(line.substr(1));
  if (!value || !WritableValue(*value)) return std::nullopt;
  return std::make_pair(std::move(*name), std::move(*value));
}

// Levels of a key path ("\\a\\b" is 2); empty parts do not count.
size_t KeyDepth(std::string_view path) {
  size_t depth = 0;
  bool inPart = false;
  for (char c : path) {
    if (c == '\\') {
      inPart = false;
    } else if (!inPart) {
      inPart = true;
      ++depth;
    }
  }
  return depth;
}

// ---- writing ----

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

void AppendHex(std::string& out, size_t lineStart, std::string_view prefix, const std::vector<uint8_t>& bytes) {
  out += prefix;
  size_t column = out.size() - lineStart;
  char item[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(item, sizeof item, "%02x", bytes[i]);
    bool last = i + 1 == bytes.size();
    if (column + 3 > kHexLineWidth && i > 0) {
      out += "\\\n  ";
      column = 2;
    }
    out += item;
    column += 2;
    if (!last) {
      out += ',';
      ++column;
    }
  }
}

void AppendValue(std::string& out, std::string_view name, const Value& v) {
  size_t lineStart = out.size();
  out += name.empty() ? std::string("@") : Quoted(name);
  out += '=';
  char prefix[16];
  switch (v.type) {
    case Type::String:
      if (!HasLineBreakOrNul(v.text)) {
        out += Quoted(v.text);
      } else {
        AppendHex(out, lineStart, "hex(1):", ValueData(v));  // keeps the line intact
      }
      break;
    case Type::Dword:
      std::snprintf(prefix, sizeof prefix, "dword:%08x", unsigned(v.number & 0xFFFFFFFFu));
      out += prefix;
      break;
    case Type::ExpandString: AppendHex(out, lineStart, "hex(2):", ValueData(v)); break;
    case Type::Binary: AppendHex(out, lineStart, "hex:", v.bytes); break;
    case Type::Qword: AppendHex(out, lineStart, "hex(b):", ValueData(v)); break;
    case Type::MultiString: AppendHex(out, lineStart, "hex(7):", ValueData(v)); break;
    default:
      std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(v.type));
      AppendHex(out, lineStart, prefix, v.bytes);
      break;
  }
  out += '\n';
}

}  // namespace

// Reads and writes the lines that a key keeps as they stood.
struct KeyLines {
  static void Keep(Key& key, std::string_view line, std::string raw) {
    std::optional<std::string> name = ReadValueName(line);
    if (name && (TrimLeft(line).empty() || TrimLeft(line).front() != '=')) name.reset();  // names no value
    key.kept_.push_back({std::move(name), std::move(raw)});
  }
  static void KeepBefore(Key& root, std::string raw) { root.keptBefore_.push_back(std::move(raw)); }
  static void KeepAfter(Key& root, std::string raw) { root.keptAfter_.push_back(std::move(raw)); }
  // A value read from the file: unlike Key::SetValue, it leaves the kept lines
  // of its name, which stand in the file as well.
  static void Read(Key& key, std::string name, Value value) {
    for (auto& [existingName, existing] : key.values_) {
      if (EqualsIgnoringCase(existingName, name)) {
        existing = std::move(value);
        return;
      }
    }
    key.values_.emplace_back(std::move(name), std::move(value));
  }

  static bool AppendKey(std::string& out, const Key& key, const std::string& path, size_t depth) {
    if (depth > kMaxKeyDepth) return false;
    const bool isRoot = depth == 0;
    if (!isRoot || !key.values_.empty() || !key.kept_.empty()) {
      out += '[' + path + "]\n";
      for (const auto& [name, value] : key.values_) {
        if (!WritableName(name) || !WritableValue(value)) return false;
        AppendValue(out, name, value);
      }
      for (const Key::KeptLine& line : key.kept_) out.append(line.text).push_back('\n');
      out += '\n';
    }
    for (const auto& child : key.children_) {
      if (child->name_.empty() || !WritableName(child->name_)) return false;
      if (!AppendKey(out, *child, path + '\\' + child->name_, depth + 1)) return false;
    }
    return true;
  }

  // The lines before the first key go first; the sections that are not this
  // hive's keys go last, where no key of the hive follows them to be taken in.
  static std::optional<std::string> Format(const Key& root, std::string_view hiveName) {
    std::string out;
    out += kHeader;
    out += "\n\n";
    for (const std::string& raw : root.keptBefore_) out.append(raw).push_back('\n');
    if (!root.keptBefore_.empty()) out += '\n';
    if (!AppendKey(out, root, std::string(hiveName), 0)) return std::nullopt;
    for (const std::string& raw : root.keptAfter_) {
      const bool section = TrimLeft(raw).substr(0, 1) == "[";
      if (section && !out.ends_with("\n\n")) out += '\n';
      out.append(raw).push_back('\n');
    }
    if (!root.keptAfter_.empty()) out += '\n';
    return out;
  }
};

bool WritableName(std::string_view name) { return !HasLineBreakOrNul(name); }

bool WritableValue(const Value& value) {
  // Fields that the type does not use would not come back.
  const bool textual = value.type == Type::String || value.type == Type::ExpandString;
  const bool numeric = value.type == Type::Dword || value.type == Type::Qword;
  const bool list = value.type == Type::MultiString;
  const bool binary = !textual && !numeric && !list;
  if ((!textual && !value.text.empty()) || (!numeric && value.number != 0) || (!list && !value.strings.empty()) ||
      (!binary && !value.bytes.empty())) {
    return false;
  }
  if (value.type == Type::Dword && value.number > 0xFFFFFFFFu) return false;
  // The list ends at its first empty string, and a NUL would split a string in two.
  for (const std::string& s : value.strings) {
    if (s.empty() || s.find('\0') != std::string::npos) return false;
  }
  return true;
}

namespace {

// The key that a section line names in this hive; none for a line that names
// no key of it (another hive's key, a "[-...]" deletion, no closing "]", a key
// that no write could keep).
Key* SectionKey(std::string_view line, std::string_view hiveName, Key& root) {
  size_t close = line.rfind(']');
  if (close == std::string_view::npos) return nullptr;
  std::string_view path = line.substr(1, close - 1);
  if (!StartsWithI(path, hiveName)) return nullptr;
  std::string_view rest = path.substr(hiveName.size());
  if (!rest.empty() && rest.front() != '\\') return nullptr;
  if (!WritableName(path) || KeyDepth(rest) > kMaxKeyDepth) return nullptr;
  return rest.empty() ? &root : &root.Create(rest);
}

}  // namespace

std::unique_ptr<Key> ParseRegedit(std::string_view text, std::string_view hiveName) {
  auto root = std::make_unique<Key>();
  enum class Place { BeforeKeys, InKey, InOtherSection } place = Place::BeforeKeys;
  Key* current = nullptr;
  for (LogicalLine& logical : LogicalLines(text)) {
    std::string_view line = TrimLeft(logical.text);
    if (line.empty() || line == kHeader) continue;
    if (line.front() == '[') {
      current = SectionKey(line, hiveName, *root);
      place = current ? Place::InKey : Place::InOtherSection;
      if (!current) KeyLines::KeepAfter(*root, std::move(logical.raw));
      continue;
    }
    switch (place) {
      case Place::BeforeKeys: KeyLines::KeepBefore(*root, std::move(logical.raw)); break;
      case Place::InOtherSection: KeyLines::KeepAfter(*root, std::move(logical.raw)); break;
      case Place::InKey:
        if (line.front() == '@' || line.front() == '"') {
          if (auto value = ReadValueLine(line)) {
            KeyLines::Read(*current, std::move(value->first), std::move(value->second));
            break;
          }
        }
        KeyLines::Keep(*current, line, std::move(logical.raw));
        break;
    }
  }
  return root;
}

std::optional<std::string> FormatRegedit(const Key& root, std::string_view hiveName) {
  return KeyLines::Format(root, hiveName);
}

}  // namespace os::reg::detail

namespace os::reg {

std::vector<uint8_t> ValueData(const Value& value) {
  auto number = [&](size_t width) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value.number >> (8 * i)));
    return bytes;
  };
  switch (value.type) {
    case Type::String:
    case Type::ExpandString: {
      std::vector<uint8_t> bytes(value.text.begin(), value.text.end());
      bytes.push_back(0);
      return bytes;
    }
    case Type::Dword: return number(4);
    case Type::Qword: return number(8);
    case Type::MultiString: {
      std::vector<uint8_t> bytes;
      for (const std::string& s : value.strings) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
      }
      bytes.push_back(0);
      return bytes;
    }
    default: return value.bytes;
  }
}

}  // namespace os::reg
