/*
 * Parses a line-based text description of the simulated controller's boards into a Layout, and
 * holds a built-in default text. Parser::Run strips '#' comments, splits each line into
 * blank-separated tokens and hands them to Statement, which dispatches on the upper-cased first
 * keyword. A board line creates a BoardConfig in a node or spare slot, and eeprom lines then write
 * words into a slot that an earlier board line created, so each board line must come before its
 * eeprom lines. Failed checks throw LayoutError through Fail with the line number, and Load adds
 * the file path in front.
 */
#include "sim/layout.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "text.h"

namespace sim {

namespace {

// Built-in layout. Track and module-type ids match the sample catalogue
// ZelBase/data/ZELDRV.LOG; the analogue boards carry the configuration words
// the configuration wizard would write for their tracks.
constexpr std::string_view kDefaultLayout = R"(# Default board layout of the simulated controller.
model RMC7330
serial 0012345
firmware 1.05

# Node 1: analogue board type 1, JOX18-3 (track 3) and JOX36-1.5 (track 4), both with OVP.
board 1 code=1
eeprom 1 1=3 2=4 3=1800 4=3000 5=3600 6=1500 7=3 8=2 9=3 10=2 11=0 12=33000 13=0 14=27500
eeprom 1 15=0 16=33000 17=0 18=27500 19=0 20=28672 21=1890 22=3150 23=0 24=28672 25=3780
eeprom 1 26=1575 35=3664 36=2704

# Node 2: analogue board type 1, JOX60-1 (track 5, OVP) and JOX18-3N (track 6, no OVP).
# Its OVP trips below -2800 + 1.05 x the voltage DAC code: 350 at 10 % of full
# scale and 28700 at 100 %, below the catalogue's OVP start codes (400, 30000),
# so that the calibration program's OVP search finds both trip points.
board 2 code=1 ovp=-2800,1.05
eeprom 2 1=5 2=6 3=6000 4=1000 5=1800 6=3000 7=3 8=2 9=3 10=2 11=0 12=33000 13=0 14=27500
eeprom 2 15=0 16=33000 17=0 18=27500 19=0 20=28672 21=6300 22=1050 23=0 24=28672 25=1890
eeprom 2 26=3150 35=2768 36=592

# Node 3: analogue board type 2, PVA35-1.5 (track 12, half current gain) and the
# electronic load ELK60-30 (track 20).
board 3 code=2
eeprom 3 1=12 2=20 3=3500 4=1500 5=6000 6=3000 7=3 8=2 9=3 10=3 12=35952 14=12840 16=38520
eeprom 3 18=38520 19=0 20=28672 21=3675 22=1575 23=0 24=28672 25=6300 26=3150 35=288 36=514

# Node 4 is empty.

# Digital boards: the board code in word 0, the module type id in word 1.
board 5 code=17 channels=2
eeprom 5 1=17
board 6 code=33 channels=4
eeprom 6 1=33
board 7 code=34 channels=4
eeprom 7 1=34
board 8 code=35 channels=3
eeprom 8 1=35

# Node 9: Lon-based module (module type 548, four tracks of id 548) on a board of code 34.
board 9 code=34 channels=4
eeprom 9 1=548

# A type-1 board with JOX36-1.5N (track 7) waiting for its node address
# (NASSIGN, then the service button).
board spare1 code=1
eeprom spare1 1=7 3=3600 4=1500 7=3 8=2 11=0 12=33000 13=0 14=27500 19=0 20=28672 21=3780
eeprom spare1 22=1575 35=656
)";

// Marked [[noreturn]] so callers such as ParseSwitch can end on a call to it without a return
// statement.
[[noreturn]] void Fail(int line, const std::string& what) {
  throw LayoutError("layout line " + std::to_string(line) + ": " + what);
}

// Accepts -32768 to 65535 so a word can be written signed or unsigned; the 0xFFFF mask stores
// negatives in two's complement, so -1 becomes 65535 and -32768 becomes 32768.
uint16_t ParseWordValue(int line, std::string_view text) {
  auto value = ParseInteger(text);
  if (!value || *value < -32768 || *value > 65535) Fail(line, "bad word value '" + std::string(text) + "'");
  return static_cast<uint16_t>(*value & 0xFFFF);
}

double ParseRealOrFail(int line, std::string_view text) {
  auto value = ParseRealStrict(text);
  if (!value) Fail(line, "bad number '" + std::string(text) + "'");
  return *value;
}

// Compares the upper-cased text, so "on", "Yes" and "true" all count as true; any other value
// throws.
bool ParseSwitch(int line, std::string_view text) {
  std::string v = Upper(text);
  if (v == "YES" || v == "ON" || v == "1" || v == "TRUE") return true;
  if (v == "NO" || v == "OFF" || v == "0" || v == "FALSE") return false;
  Fail(line, "bad switch value '" + std::string(text) + "'");
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; an empty key fails here, but
// an empty value is passed on for the caller's own parser to reject or accept.
std::pair<std::string_view, std::string_view> SplitKeyValue(int line, std::string_view token) {
  auto eq = token.find('=');
  if (eq == std::string_view::npos || eq == 0) Fail(line, "expected key=value, got '" + std::string(token) + "'");
  return {token.substr(0, eq), token.substr(eq + 1)};
}

class Parser {
 public:
  // line_ counts every physical line, blank and comment-only ones included, so error messages
  // match the line numbers in the text. layout_ is moved out at the end, so each Parser runs once,
  // as Layout::Parse uses it.
  Layout Run(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
      ++line_;
      std::string_view content = raw;
      // Everything from the first '#' on is dropped, so no value can contain '#'.
      if (auto hash = content.find('#'); hash != std::string_view::npos) content = content.substr(0, hash);
      auto tokens = SplitBlanks(content);
      if (tokens.empty()) continue;
      Statement(tokens);
    }
    return std::move(layout_);
  }

 private:
  void Statement(const std::vector<std::string_view>& t) {
    std::string keyword = Upper(t[0]);
    if (keyword == "MODEL" || keyword == "SERIAL" || keyword == "FIRMWARE") {
      if (t.size() != 2 || t[1].find(',') != std::string_view::npos) Fail(line_, keyword + " takes one value without commas");
      // A repeated model, serial or firmware line overwrites the earlier value.
      std::string& field = keyword == "MODEL" ? layout_.model : keyword == "SERIAL" ? layout_.serialNumber : layout_.firmware;
      field = std::string(t[1]);
    } else if (keyword == "OPTION") {
      for (size_t i = 1; i < t.size(); ++i) Option(t[i]);
    } else if (keyword == "BOARD") {
      if (t.size() < 3) Fail(line_, "board needs a slot and code=... or error=...");
      Board(t);
    } else if (keyword == "EEPROM") {
      if (t.size() < 3) Fail(line_, "eeprom needs a slot and index=value pairs");
      // The slot must already exist from an earlier board line; eeprom lines never create one.
      BoardConfig& board = ExistingSlot(t[1]);
      for (size_t i = 2; i < t.size(); ++i) {
        auto [k, v] = SplitKeyValue(line_, t[i]);
        auto index = ParseInteger(k);
        // Word 0 is where code= stores the board code, so 0=... on an eeprom line replaces it
        // without the nonzero check the board line applies.
        if (!index || *index < 0 || *index >= kEepromWords) Fail(line_, "word index must be 0-36");
        board.eeprom[static_cast<size_t>(*index)] = ParseWordValue(line_, v);
      }
    } else {
      Fail(line_, "unknown keyword '" + std::string(t[0]) + "'");
    }
  }

  void Option(std::string_view token) {
    auto [k, v] = SplitKeyValue(line_, token);
    std::string key = Upper(k);
    if (key == "STB-READ-CLEARS-ASSIGN") {
      layout_.options.stbReadClearsAssign = ParseSwitch(line_, v);
    } else if (key == "SERVICE-BUTTON") {
      std::string mode = Upper(v);
      if (mode != "AUTO" && mode != "MANUAL") Fail(line_, "service-button is auto or manual");
      layout_.options.autoServiceButton = mode == "AUTO";
    } else if (key == "LON-REPLIES-QUOTED") {
      layout_.options.quoteLonReplies = ParseSwitch(line_, v);
    } else {
      Fail(line_, "unknown option '" + std::string(k) + "'");
    }
  }

  void Board(const std::vector<std::string_view>& t) {
    BoardConfig config;
    bool hasCode = false;
    // Keys are applied left to right, so a repeated key keeps its last value.
    for (size_t i = 2; i < t.size(); ++i) {
      auto [k, v] = SplitKeyValue(line_, t[i]);
      std::string key = Upper(k);
      if (key == "CODE") {
        config.eeprom[0] = ParseWordValue(line_, v);
        hasCode = true;
      } else if (key == "ERROR") {
        auto n = ParseInteger(v);
        if (!n || *n <= 0 || *n > 255) Fail(line_, "error must be 1-255");
        config.replyError = static_cast<int>(*n);
      } else if (key == "CHANNELS") {
        auto n = ParseInteger(v);
        if (!n || *n < 1 || *n > 4) Fail(line_, "channels must be 1-4");
        config.channels = static_cast<int>(*n);
      } else if (key == "ADC" || key == "OVP") {
        // Splits at the first comma: ovp=-2800,1.05 gives a bias of -2800 and a slope of 1.05.
        auto comma = v.find(',');
        if (comma == std::string_view::npos) Fail(line_, key + " takes <offset>,<slope>");
        double a = ParseRealOrFail(line_, v.substr(0, comma));
        double b = ParseRealOrFail(line_, v.substr(comma + 1));
        (key == "ADC" ? config.adcOffset : config.ovpBias) = a;
        (key == "ADC" ? config.adcSlope : config.ovpSlope) = b;
      } else if (key == "DIN") {
        config.digitalIn = ParseWordValue(line_, v);
      } else {
        Fail(line_, "unknown board key '" + std::string(k) + "'");
      }
    }
    // Exactly one of code= and error= is allowed: with both or with neither, hasCode equals
    // replyError != 0 and the line fails.
    if (hasCode == (config.replyError != 0)) Fail(line_, "a board has either code=... or error=...");
    if (hasCode && config.Code() == 0) Fail(line_, "board code 0 means no board; leave the node out");
    // The slot is checked only after all keys, so a bad key is reported before a bad or duplicate
    // slot; the whole config then replaces the empty entry NewSlot made.
    NewSlot(t[1]) = config;
  }

  // A slot is a node number 1-36 or "spare<k>" (spares numbered from 1 in order).
  BoardConfig& NewSlot(std::string_view slot) {
    // Any slot that parses as an integer is treated as a node, stored at nodes[n-1]; everything
    // else must have the spare<k> form.
    if (auto node = ParseInteger(slot)) {
      if (*node < 1 || *node > kNodeCount) Fail(line_, "node must be 1-36");
      auto& entry = layout_.nodes[static_cast<size_t>(*node - 1)];
      if (entry) Fail(line_, "node " + std::to_string(*node) + " already has a board");
      entry.emplace();
      return *entry;
    }
    // Spares must come in order: with two spares already defined, only spare3 is accepted next.
    if (SpareIndex(slot) != static_cast<int>(layout_.spares.size()) + 1) Fail(line_, "spares are numbered spare1, spare2, ... in order");
    return layout_.spares.emplace_back();
  }

  BoardConfig& ExistingSlot(std::string_view slot) {
    if (auto node = ParseInteger(slot)) {
      if (*node < 1 || *node > kNodeCount || !layout_.nodes[static_cast<size_t>(*node - 1)]) Fail(line_, "no board line for node " + std::string(slot));
      return *layout_.nodes[static_cast<size_t>(*node - 1)];
    }
    int k = SpareIndex(slot);
    if (k < 1 || k > static_cast<int>(layout_.spares.size())) Fail(line_, "no board line for " + std::string(slot));
    return layout_.spares[static_cast<size_t>(k - 1)];
  }

  // The prefix test runs on upper-cased text, so "Spare2" and "SPARE2" both give 2.
  int SpareIndex(std::string_view slot) {
    std::string s = Upper(slot);
    if (s.rfind("SPARE", 0) != 0) Fail(line_, "slot must be a node 1-36 or spare<k>");
    auto k = ParseInteger(std::string_view(s).substr(5));
    if (!k) Fail(line_, "slot must be a node 1-36 or spare<k>");
    return static_cast<int>(*k);
  }

  Layout layout_;
  int line_ = 0;
};

}  // namespace

// An explicit channels= wins; otherwise codes 1-15 give 2 channels and every other code gives 4,
// so a code=34 board without channels= has 4.
int BoardConfig::ChannelCount() const {
  if (channels > 0) return channels;
  return Code() >= 1 && Code() <= 15 ? 2 : 4;
}

std::string_view Layout::DefaultText() { return kDefaultLayout; }

Layout Layout::Default() { return Parse(kDefaultLayout); }

Layout Layout::Parse(std::string_view text) { return Parser().Run(text); }

// Reads the whole file into memory before parsing, so the parser sees the same text Parse would
// get from a string.
Layout Layout::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw LayoutError("cannot read layout file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return Parse(text.str());
  } catch (const LayoutError& e) {
    throw LayoutError(file.string() + ": " + e.what());
  }
}

}  // namespace sim
