#include "com/registrar.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

#include "com/errorinfo.h"
#include "os/ascii_case.h"
#include "os/registry.h"

namespace com {
namespace {

using os::reg::Hive;
using os::reg::Key;
using os::reg::Value;

class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& message)
      : std::runtime_error("Registry script error in line " + std::to_string(line) + ": " + message) {}
};

struct Token {
  enum class Kind { Word, Quoted, Open, Close, Equals, End } kind;
  std::string text;
  int line;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Replaces %NAME% from the variables; %% is one percent sign.
std::string Substitute(const std::string& text, const RegistrarVariables& variables, int line) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const size_t end = text.find('%', i + 1);
    if (end == std::string::npos) throw ScriptError(line, "unterminated %variable% in \"" + text + "\"");
    const std::string name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out += '%';
    } else {
      const auto it = variables.find(name);
      if (it == variables.end()) throw ScriptError(line, "unknown variable %" + name + "%");
      out += it->second;
    }
    i = end;
  }
  return out;
}

std::vector<Token> Tokenize(std::string_view script, const RegistrarVariables& variables) {
  std::vector<Token> tokens;
  int line = 1;
  size_t i = 0;
  while (true) {
    while (i < script.size() && IsSpace(script[i])) {
      if (script[i] == '\n') ++line;
      ++i;
    }
    if (i >= script.size()) break;
    const char c = script[i];
    if (c == '\'') {
      std::string text;
      const int startLine = line;
      ++i;
      while (true) {
        if (i >= script.size()) throw ScriptError(startLine, "unterminated quoted text");
        if (script[i] == '\'') {
          if (i + 1 < script.size() && script[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (script[i] == '\n') ++line;
        text += script[i++];
      }
      tokens.push_back({Token::Kind::Quoted, Substitute(text, variables, startLine), startLine});
      continue;
    }
    const size_t start = i;
    while (i < script.size() && !IsSpace(script[i]) && script[i] != '\'') ++i;
    const std::string word(script.substr(start, i - start));
    if (word == "{") {
      tokens.push_back({Token::Kind::Open, word, line});
    } else if (word == "}") {
      tokens.push_back({Token::Kind::Close, word, line});
    } else if (word == "=") {
      tokens.push_back({Token::Kind::Equals, word, line});
    } else {
      tokens.push_back({Token::Kind::Word, Substitute(word, variables, line), line});
    }
  }
  tokens.push_back({Token::Kind::End, "", line});
  return tokens;
}

enum class Flag { None, NoRemove, ForceRemove, Delete };

struct Node {
  bool isValue = false;  // `val name = ...` rather than a key
  Flag flag = Flag::None;
  std::string name;
  std::optional<Value> value;  // the key's default value, or the named value
  std::vector<Node> children;
};

struct HiveBlock {
  Hive hive;
  std::vector<Node> keys;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::vector<HiveBlock> Script() {
    std::vector<HiveBlock> blocks;
    while (Peek().kind != Token::Kind::End) {
      const Token& root = Next();
      if (root.kind != Token::Kind::Word) throw ScriptError(root.line, "expected a registry root");
      HiveBlock block{HiveOf(root), {}};
      Expect(Token::Kind::Open, "'{' after the registry root");
      block.keys = Entries();
      blocks.push_back(std::move(block));
    }
    return blocks;
  }

 private:
  static Hive HiveOf(const Token& t) {
    if (os::EqualsIgnoringCase(t.text, "HKCR") || os::EqualsIgnoringCase(t.text, "HKEY_CLASSES_ROOT")) return Hive::ClassesRoot;
    if (os::EqualsIgnoringCase(t.text, "HKLM") || os::EqualsIgnoringCase(t.text, "HKEY_LOCAL_MACHINE")) return Hive::LocalMachine;
    if (os::EqualsIgnoringCase(t.text, "HKCU") || os::EqualsIgnoringCase(t.text, "HKEY_CURRENT_USER")) return Hive::CurrentUser;
    throw ScriptError(t.line, "unknown registry root \"" + t.text + "\"");
  }

  // Entries up to and including the closing brace.
  std::vector<Node> Entries() {
    std::vector<Node> nodes;
    while (true) {
      const Token& t = Peek();
      if (t.kind == Token::Kind::Close) {
        Next();
        return nodes;
      }
      if (t.kind == Token::Kind::End) throw ScriptError(t.line, "missing '}'");
      nodes.push_back(Entry());
    }
  }

  Node Entry() {
    Node node;
    const Token& first = Peek();
    if (first.kind == Token::Kind::Word && os::EqualsIgnoringCase(first.text, "val")) {
      Next();
      node.isValue = true;
      node.name = Name();
      Expect(Token::Kind::Equals, "'=' after the value name");
      node.value = TypedValue();
      return node;
    }
    if (first.kind == Token::Kind::Word) {
      if (os::EqualsIgnoringCase(first.text, "NoRemove")) node.flag = Flag::NoRemove;
      if (os::EqualsIgnoringCase(first.text, "ForceRemove")) node.flag = Flag::ForceRemove;
      if (os::EqualsIgnoringCase(first.text, "Delete")) node.flag = Flag::Delete;
      if (node.flag != Flag::None) Next();
    }
    node.name = Name();
    if (Peek().kind == Token::Kind::Equals) {
      Next();
      node.value = TypedValue();
    }
    if (Peek().kind == Token::Kind::Open) {
      const Token& open = Next();
      // Keys nest no deeper than a hive holds; the limit also keeps this
      // recursive parser off the end of the stack.
      if (++depth_ > os::reg::kMaxKeyDepth) throw ScriptError(open.line, "keys nested too deep");
      node.children = Entries();
      --depth_;
    }
    if (node.flag == Flag::Delete && (node.value || !node.children.empty())) {
      throw ScriptError(first.line, "a Delete key takes no value and no sub-keys");
    }
    return node;
  }

  std::string Name() {
    const Token& t = Next();
    if (t.kind != Token::Kind::Word && t.kind != Token::Kind::Quoted) throw ScriptError(t.line, "expected a name");
    if (t.text.find('\\') != std::string::npos) throw ScriptError(t.line, "a name holds no '\\'");
    if (t.kind == Token::Kind::Word && t.text.empty()) throw ScriptError(t.line, "empty name");
    return t.text;
  }

  Value TypedValue() {
    const Token& type = Next();
    if (type.kind != Token::Kind::Word) throw ScriptError(type.line, "expected a value type (s or d)");
    const Token& text = Next();
    if (text.kind != Token::Kind::Quoted) throw ScriptError(text.line, "expected a quoted value");
    if (os::EqualsIgnoringCase(type.text, "s")) return Value::String(text.text);
    if (os::EqualsIgnoringCase(type.text, "d")) return Value::Dword(ParseDword(text));
    throw ScriptError(type.line, "unknown value type \"" + type.text + "\"");
  }

  static uint32_t ParseDword(const Token& t) {
    std::string_view digits = t.text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    uint32_t value = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || err != std::errc() || end != digits.data() + digits.size()) {
      throw ScriptError(t.line, "\"" + t.text + "\" is not a 32-bit number");
    }
    return value;
  }

  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (t.kind != Token::Kind::End) ++pos_;
    return t;
  }
  void Expect(Token::Kind kind, const std::string& what) {
    const Token& t = Next();
    if (t.kind != kind) throw ScriptError(t.line, "expected " + what);
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  size_t depth_ = 0;  // key levels open below the registry root
};

void Register(Key& parent, const Node& node) {
  if (node.isValue) {
    parent.SetValue(node.name, *node.value);
    return;
  }
  if (node.flag == Flag::Delete || node.flag == Flag::ForceRemove) parent.Remove(node.name);
  if (node.flag == Flag::Delete) return;
  Key& key = parent.Create(node.name);
  if (node.value) key.SetValue("", *node.value);
  for (const Node& child : node.children) Register(key, child);
}

// Removes a value only while it still holds what the script wrote.
void RemoveOwnValue(Key& key, const std::string& name, const Value& value) {
  const Value* current = key.GetValue(name);
  if (current != nullptr && *current == value) key.RemoveValue(name);
}

void Unregister(Key& parent, const Node& node) {
  if (node.isValue) {
    RemoveOwnValue(parent, node.name, *node.value);
    return;
  }
  if (node.flag == Flag::Delete) return;
  Key* key = parent.Find(node.name);
  if (key == nullptr) return;
  if (node.flag == Flag::ForceRemove) {
    parent.Remove(node.name);
    return;
  }
  for (const Node& child : node.children) Unregister(*key, child);
  if (node.flag == Flag::NoRemove) return;
  if (node.value) RemoveOwnValue(*key, "", *node.value);
  if (key->Empty()) parent.Remove(node.name);
}

HRESULT Apply(std::string_view script, const RegistrarVariables& variables, bool reg) {
  std::vector<HiveBlock> blocks;
  try {
    blocks = Parser(Tokenize(script, variables)).Script();
  } catch (const ScriptError& e) {
    SetErrorInfoText(e.what(), "Registrar");
    return E_FAIL;
  }
  for (Hive hive : {Hive::ClassesRoot, Hive::LocalMachine, Hive::CurrentUser}) {
    std::vector<const Node*> nodes;
    for (const HiveBlock& block : blocks) {
      if (block.hive != hive) continue;
      for (const Node& node : block.keys) nodes.push_back(&node);
    }
    if (nodes.empty()) continue;
    const bool written = os::reg::Edit(hive, [&](Key& root) {
      if (reg) {
        for (const Node* node : nodes) Register(root, *node);
      } else {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) Unregister(root, **it);
      }
      return true;
    });
    if (!written) {
      SetErrorInfoText("Cannot write the registry file " + os::reg::HiveFile(hive) + ".", "Registrar");
      return REGDB_E_WRITEREGDB;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT RegisterScript(std::string_view script, const RegistrarVariables& variables) {
  return Apply(script, variables, true);
}

HRESULT UnregisterScript(std::string_view script, const RegistrarVariables& variables) {
  return Apply(script, variables, false);
}

}  // namespace com
