/*
 * Interprets host messages against a model of a controller whose boards sit at nodes 1 to
 * kNodeCount, with spare boards waiting to be assigned. Handle is the entry for links: it applies
 * any injected fault, logs the message and runs ExecuteLocked. ExecuteLocked splits the message at
 * ";" and passes each command to Command, which sends "[" headers to BoardCommand and tries the
 * others in Common, Broadcast and ChannelCommand in turn. All these handlers share one state: the
 * NODE/CH selection, the board pointer, the error register, the pending assignment and the spares.
 * Each public method takes mutex_ once, and the *Locked helpers expect it to be held already.
 */
#include "sim/controller.h"

#include <cmath>
#include <utility>

#include "text.h"

namespace sim {

namespace {

// First field of the *IDN? reply, ahead of the layout's model, serial number and firmware.
constexpr std::string_view kMaker = "VANDREL ELECTRONICS CORP.";

// Splits a message at ";" outside double quotes.
std::vector<std::string_view> SplitCommands(std::string_view message) {
  // A quote toggles the quoted state, so a ";" inside a quoted LON payload stays in its command.
  // "NODE 3;CH 1;VSET 5" gives three parts. A trailing ";" adds an empty part, which ExecuteLocked
  // skips. After an unbalanced quote, the rest of the message is one part.
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '"') quoted = !quoted;
    if (message[i] == ';' && !quoted) {
      out.push_back(message.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(message.substr(start));
  return out;
}

// Splits "a, b, \"c\"" at commas outside double quotes, each part trimmed.
std::vector<std::string_view> SplitArgs(std::string_view args) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  // The loop runs up to i == size so that the last part is emitted without a special case. An
  // empty argument string still gives one empty part, so "[LON" with no arguments fails the count
  // check with 1 part, not 0.
  for (size_t i = 0; i <= args.size(); ++i) {
    if (i < args.size() && args[i] == '"') quoted = !quoted;
    if (i == args.size() || (args[i] == ',' && !quoted)) {
      out.push_back(Trim(args.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

std::optional<std::string_view> Unquote(std::string_view s) {
  // `""` is accepted and yields an empty view; a lone `"` is refused.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  return s.substr(1, s.size() - 2);
}

std::optional<int> ParseDecimal(std::string_view s) {
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  // A 0x or 0X prefix is refused here whatever ParseInteger makes of it. Values outside int range
  // fail instead of wrapping.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return std::nullopt;
  auto v = ParseInteger(s);
  if (!v || *v < -2147483648LL || *v > 2147483647LL) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<uint16_t> ParseHexWord(std::string_view s) {
  // At most four digits, so the value always fits 16 bits. from_chars in base 16 on an unsigned
  // type takes no sign or prefix, and the end check refuses trailing text: "7FFF" gives 32767,
  // while "12G4" fails.
  if (s.empty() || s.size() > 4) return std::nullopt;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// Case-insensitive prefix test, used to match injected faults against a message.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  return Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

// Any "?" anywhere makes the whole message count as a query, even inside quotes or in a later
// command: "NODE 1;VSET?" is one. Only fault matching in Handle uses this.
bool IsQuery(std::string_view message) { return message.find('?') != std::string_view::npos; }

}  // namespace

Controller::Controller(Layout layout) : layout_(std::move(layout)) {
  // A node whose layout entry has replyError gets no board state, so commands to it answer with
  // that error instead of reaching a board.
  for (int i = 0; i < kNodeCount; ++i) {
    const auto& config = layout_.nodes[static_cast<size_t>(i)];
    if (config && config->replyError == 0) {
      boards_[static_cast<size_t>(i)].emplace();
      boards_[static_cast<size_t>(i)]->config = *config;
    }
  }
  // Assignments take spares from the front, and released or displaced boards join the back.
  for (const auto& spare : layout_.spares) spares_.push_back(spare);
}

// ---- Board and channel access -------------------------------------------

BoardState* Controller::BoardAt(int node) {
  // Nodes are 1-based. An out-of-range node or an empty slot gives null.
  if (node < 1 || node > kNodeCount) return nullptr;
  auto& slot = boards_[static_cast<size_t>(node - 1)];
  return slot ? &*slot : nullptr;
}

const BoardState* Controller::BoardAt(int node) const {
  // The const overload reuses the mutable one only to look up the slot; it changes nothing.
  return const_cast<Controller*>(this)->BoardAt(node);
}

namespace {

// OVP of an analogue board follows its LON DAC words: channel 1 uses DAC 1
// (voltage) and DAC 3 (OVP level), channel 2 DAC 4 and DAC 6.
bool OvpTripped(const BoardState& board, int channel) {
  // Only board code 1, channels 1 and 2, with the output on. With the default bias 300 and slope
  // 1.05, a voltage DAC of 1000 sets the threshold at 1350, so an OVP DAC of 1200 trips. After
  // *RST the OVP DACs are 32767, which trips only once the voltage DAC exceeds (32767-300)/1.05,
  // about 30921.
  if (board.Code() != 1 || channel < 1 || channel > 2) return false;
  const ChannelState& ch = board.channels[static_cast<size_t>(channel - 1)];
  if (!ch.output) return false;
  double voltageCode = board.dac[channel == 1 ? 0 : 3];
  double ovpCode = board.dac[channel == 1 ? 2 : 5];
  return ovpCode < board.config.ovpBias + board.config.ovpSlope * voltageCode;
}

// Test-forced fault bits plus the computed OVP trip. FUNMASK is applied by the callers, not here.
int Faults(const BoardState& board, int channel) {
  const ChannelState& ch = board.channels[static_cast<size_t>(channel - 1)];
  return ch.forcedFaults | (OvpTripped(board, channel) ? kFauOvpTrip : 0);
}

// A test override wins. Otherwise the bit layout depends on the board code: code 34 with the
// output on and OVP tripped gives 0x21|0x04 = 37, and code 17 sets one bit per channel, so channel
// 3 on gives 4.
int Status(const BoardState& board, int channel) {
  const ChannelState& ch = board.channels[static_cast<size_t>(channel - 1)];
  if (ch.statusOverride) return *ch.statusOverride;
  bool ovp = OvpTripped(board, channel);
  switch (board.Code()) {
    case 17:
      return ch.output ? 1 << (channel - 1) : 0;
    case 33:
      return (ch.output ? 0x02 : 0) | (ovp ? 0x20 : 0);
    case 34:
    case 35:
      return (ch.output ? 0x21 : 0) | (ovp ? 0x04 : 0);
    default:
      return (ch.output ? 0x01 : 0) | (ovp ? 0x04 : 0);
  }
}

uint16_t AdcWord(const BoardConfig& config, uint16_t dac) {
  // Rounds to the nearest value, clamps to the signed 16-bit range and keeps the two's-complement
  // bits. With the defaults, DAC 1000 gives 16 + 900 = 916, which is 0x0394, and a result of -5
  // gives 0xFFFB.
  double v = std::nearbyint(config.adcOffset + config.adcSlope * dac);
  if (v < -32768) v = -32768;
  if (v > 32767) v = 32767;
  return static_cast<uint16_t>(static_cast<int>(v) & 0xFFFF);
}

double ScaleOfFormat(int code) {
  static const double kScale[] = {100000, 10000, 1000, 100, 10, 1, 0.1, 0.01, 0.001, 0.0001};
  // Format codes 0-9 pick a divisor, and any other code divides by 1. Code 3 divides by 100, so
  // BCVSET 1234 sets 12.34.
  return code >= 0 && code <= 9 ? kScale[code] : 1;
}

}  // namespace

bool Controller::ChannelFaulted(const BoardState& board, int channel) const {
  const ChannelState& ch = board.channels[static_cast<size_t>(channel - 1)];
  // A channel counts as faulted only for fault bits its FUNMASK lets through.
  return (Faults(board, channel) & ch.funmask) != 0;
}

uint8_t Controller::StatusByteLocked() const {
  // The caller holds mutex_. Forced bits, assign-complete, a non-zero error register and any
  // faulted channel on any board each set their bit.
  uint8_t bits = forcedStatus_;
  if (assignComplete_) bits |= kStbAssignComplete;
  if (errorRegister_ != 0) bits |= kStbError;
  for (int node = 1; node <= kNodeCount; ++node) {
    const BoardState* board = BoardAt(node);
    if (!board) continue;
    for (int ch = 1; ch <= board->config.ChannelCount(); ++ch)
      if (ChannelFaulted(*board, ch)) bits |= kStbFault;
  }
  // Request-service is set when any other bit passes UNMASK. The bit itself is excluded from the
  // test, so an unmasked request-service bit alone cannot raise it.
  if ((bits & unmask_ & ~kStbRequestService) != 0) bits |= kStbRequestService;
  return bits;
}

// ---- Interpreter ----------------------------------------------------------

std::optional<std::string> Controller::Execute(std::string_view message) {
  // Runs a message without the fault injection, link-down state and message log that Handle adds.
  std::lock_guard lock(mutex_);
  return ExecuteLocked(message);
}

// Replies are joined by ";" in command order, and commands with no reply add nothing. With headers
// off, "NODE 2;NODE?" gives "2", and a message of settings only gives null.
std::optional<std::string> Controller::ExecuteLocked(std::string_view message) {
  std::optional<std::string> reply;
  for (std::string_view part : SplitCommands(Trim(message))) {
    part = Trim(part);
    if (part.empty()) continue;
    if (auto r = Command(part)) {
      if (reply) {
        *reply += ';';
        *reply += *r;
      } else {
        reply = std::move(r);
      }
    }
  }
  return reply;
}

std::optional<std::string> Controller::Error(int bits, bool query) {
  // Errors always accumulate in the register. Settings record them silently, and only queries also
  // answer "ERR <bits>".
  errorRegister_ |= bits;
  if (!query) return std::nullopt;
  return "ERR " + std::to_string(bits);
}

std::optional<std::string> Controller::Command(std::string_view command) {
  // The header runs up to the first blank or tab and is upper-cased, and the argument is the
  // trimmed rest. "vset? " gives head "VSET" as a query with an empty argument.
  size_t blank = command.find_first_of(" \t");
  std::string header = Upper(command.substr(0, blank));
  std::string_view arg = blank == std::string_view::npos ? std::string_view{} : Trim(command.substr(blank));
  bool query = !header.empty() && header.back() == '?';
  std::string head = query ? header.substr(0, header.size() - 1) : header;

  bool handled = false;
  std::optional<std::string> reply;
  // Bracketed board commands go only to BoardCommand and never get the header prefix.
  if (!head.empty() && head[0] == '[') {
    reply = BoardCommand(head, arg, query, handled);
  } else {
    // The order matters: each handler sets handled, and the next one runs only when nothing
    // matched. With HEAD 1, "NODE?" answers "NODE 3", but "*" commands, IDN and error replies stay
    // bare.
    reply = Common(head, arg, query, handled);
    if (!handled) reply = Broadcast(head, arg, query, handled);
    if (!handled) reply = ChannelCommand(head, arg, query, handled);
    // With headers on, plain queries answer "<header> <value>".
    if (handled && query && reply && head_ == 1 && head[0] != '*' && head != "IDN" && reply->rfind("ERR", 0) != 0)
      reply = head + " " + *reply;
  }
  // A header no handler knows sets the header error, and also replies when it was a query.
  if (!handled) return Error(kErrHeader, query);
  return reply;
}

std::optional<std::string> Controller::Common(const std::string& head, std::string_view arg, bool query, bool& handled) {
  // Assumes a match; the fall-through at the end clears handled again.
  handled = true;
  auto intArg = [&]() { return ParseDecimal(arg); };

  if (head == "*IDN" || head == "IDN") {
    if (!query) return Error(kErrHeader, false);
    // Four comma-separated fields: maker, model, serial number, firmware.
    return std::string(kMaker) + "," + layout_.model + "," + layout_.serialNumber + "," + layout_.firmware;
  }
  // Both spellings reset.
  if (head == "*RST" || head == "*RST@@") {
    if (query) return Error(kErrHeader, true);
    ResetLocked();
    return std::nullopt;
  }
  if (head == "*CLS") {
    if (query) return Error(kErrHeader, true);
    // Clears only the error register and the assign-complete flag; forced status bits and injected
    // faults stay.
    errorRegister_ = 0;
    assignComplete_ = false;
    return std::nullopt;
  }
  if (head == "*STB" || head == "SPOLL") {
    if (!query) return Error(kErrHeader, false);
    uint8_t stb = StatusByteLocked();
    // The status is computed before clearing, so a read shows assign-complete once when the option
    // is on.
    if (layout_.options.stbReadClearsAssign) assignComplete_ = false;
    return std::to_string(stb);
  }
  if (head == "ERR") {
    if (!query) return Error(kErrHeader, false);
    // Reading the register clears it.
    int value = errorRegister_;
    errorRegister_ = 0;
    return std::to_string(value);
  }
  if (head == "UNMASK" || head == "HEAD" || head == "NODE" || head == "CH" || head == "NASSIGN") {
    if (query) {
      if (head == "UNMASK") return std::to_string(unmask_);
      if (head == "HEAD") return std::to_string(head_);
      if (head == "NODE") return std::to_string(selectedNode_);
      if (head == "CH") return std::to_string(selectedChannel_);
      // NASSIGN has no query form.
      return Error(kErrHeader, true);
    }
    auto v = intArg();
    // A missing or non-decimal argument is an argument error; an out-of-range value below is a
    // value error.
    if (!v) return Error(kErrArgument, false);
    if (head == "UNMASK") {
      // Keeps the low 16 bits: 65537 becomes 1.
      unmask_ = *v & 0xFFFF;
    } else if (head == "HEAD") {
      if (*v != 0 && *v != 1) return Error(kErrValue, false);
      head_ = *v;
    } else if (head == "NODE") {
      if (*v < 1 || *v > kNodeCount) return Error(kErrValue, false);
      selectedNode_ = *v;
    } else if (head == "CH") {
      // CH accepts 1-4 whatever board is selected; ChannelCommand checks the board's channel count
      // later.
      if (*v < 1 || *v > 4) return Error(kErrValue, false);
      selectedChannel_ = *v;
    } else {  // NASSIGN
      if (*v < 1 || *v > kNodeCount) return Error(kErrValue, false);
      // Records the pending assignment and clears the complete flag. Otherwise the assignment
      // waits for PressServiceButton.
      pending_ = {Pending::Op::Assign, *v};
      assignComplete_ = false;
      // The RMC7310's first four nodes are fixed slots: no service button.
      if (layout_.options.autoServiceButton || (layout_.model == "RMC7310" && *v <= 4)) CompletePendingLocked(0);
    }
    return std::nullopt;
  }
  handled = false;
  return std::nullopt;
}

std::optional<std::string> Controller::BoardCommand(const std::string& head, std::string_view arg, bool query,
                                                    bool& handled) {
  handled = true;
  // Resolves a node argument: out of range gives an argument error, a replyError node gives its
  // own error, and an empty node gives a connection error. board stays null on every error.
  auto boardOrError = [&](int node, BoardState*& board) -> std::optional<std::string> {
    board = nullptr;
    if (node < 1 || node > kNodeCount) return Error(kErrArgument, query);
    const auto& config = layout_.nodes[static_cast<size_t>(node - 1)];
    BoardState* b = BoardAt(node);
    if (!b && config && config->replyError) return Error(config->replyError, query);
    if (!b) return Error(kErrConnection, query);
    board = b;
    return std::nullopt;
  };

  if (head == "[NODE") {
    auto v = ParseDecimal(arg);
    // The query returns the pointer whatever the argument; only a setting needs 1 to kNodeCount.
    if (query) return std::to_string(boardPointer_);
    if (!v || *v < 1 || *v > kNodeCount) return Error(kErrArgument, false);
    boardPointer_ = *v;
    return std::nullopt;
  }
  if (head == "[BOARD") {
    if (!query) return Error(kErrHeader, false);
    auto v = ParseDecimal(arg);
    if (!v || *v < 1 || *v > kNodeCount) return Error(kErrArgument, true);
    const auto& config = layout_.nodes[static_cast<size_t>(*v - 1)];
    const BoardState* board = BoardAt(*v);
    if (!board && config && config->replyError) return Error(config->replyError, true);
    // A node with no board reads as code 0.
    return FormatHex(board ? board->Code() : 0, 2);
  }
  if (head == "[EEPR" || head == "[EEPW") {
    // EEPR must be a query and EEPW a setting, otherwise it is a header error. Arguments are
    // index, size and, for a write, a quoted hex word. Only size 2 is accepted, with index 0-36.
    if (query != (head == "[EEPR")) return Error(kErrHeader, query);
    auto args = SplitArgs(arg);
    if (args.size() != (query ? 2u : 3u)) return Error(kErrArgument, query);
    auto index = ParseDecimal(args[0]);
    auto size = ParseDecimal(args[1]);
    if (!index || *index < 0 || *index >= kEepromWords || !size || *size != 2) return Error(kErrArgument, query);
    // [NODE must set the board pointer first. "[NODE 4;[EEPW 7,2,\"0003\"" sets word 7 of node 4
    // to 3.
    if (boardPointer_ == 0) return Error(kErrConnection, query);  // no board addressed yet
    BoardState* board = nullptr;
    if (auto err = boardOrError(boardPointer_, board); !board) return err;
    if (query) return FormatHex(board->config.eeprom[static_cast<size_t>(*index)], 4);
    auto text = Unquote(args[2]);
    auto value = text ? ParseHexWord(*text) : std::nullopt;
    if (!value) return Error(kErrValue, false);
    board->config.eeprom[static_cast<size_t>(*index)] = *value;
    return std::nullopt;
  }
  // Arguments are a number, a node and a quoted message, which is upper-cased before it is
  // interpreted.
  if (head == "[LON") {
    auto args = SplitArgs(arg);
    if (args.size() != 3) return Error(kErrArgument, query);
    auto lon = ParseDecimal(args[0]);
    auto node = ParseDecimal(args[1]);
    auto text = Unquote(args[2]);
    if (!lon || !node || !text) return Error(kErrArgument, query);
    BoardState* board = nullptr;
    if (auto err = boardOrError(*node, board); !board) return err;
    std::string msg = Upper(*text);
    if (!query) {
      if (msg.rfind("01", 0) == 0) {
        std::string_view words = std::string_view(msg).substr(2);
        // A "01" message sets DACs. 16 hex characters are four words for DAC 1, 2, 4 and 5, and 24
        // characters are six words for DAC 1-6; any other length is an argument error.
        if (words.size() != 24 && words.size() != 16) return Error(kErrArgument, false);
        // Words are parsed into a copy, so one bad word leaves every DAC as it was.
        std::array<uint16_t, kDacWords> dac = board->dac;
        // Six words set DAC 1-6; four words set DAC 1, 2, 4 and 5.
        static const int kSix[] = {0, 1, 2, 3, 4, 5};
        static const int kFour[] = {0, 1, 3, 4};
        const int* targets = words.size() == 24 ? kSix : kFour;
        for (size_t i = 0; i * 4 < words.size(); ++i) {
          auto w = ParseHexWord(words.substr(i * 4, 4));
          if (!w) return Error(kErrValue, false);
          dac[static_cast<size_t>(targets[i])] = *w;
        }
        board->dac = dac;
      } else {
        // Any other message is kept so that a later query can echo it.
        board->lastLonMessage = msg;
      }
      return std::nullopt;
    }
    std::string reply;
    // Codes 1 and 2 count as analogue here: "02" reads the ADC words of DAC 1, 2, 4 and 5.
    bool analogue = board->Code() == 1 || board->Code() == 2;
    const auto& d = board->dac;
    const auto& s = board->config;
    if (msg == "02" && analogue) {
      reply = "02" + FormatHex(AdcWord(s, d[0]), 4) + FormatHex(AdcWord(s, d[1]), 4) + FormatHex(AdcWord(s, d[3]), 4) +
              FormatHex(AdcWord(s, d[4]), 4);
    } else if (!analogue && (msg == "0200" || msg == "0201" || msg == "0202")) {
      // Other boards read a pair: "0201" starts at index 2 and returns the ADC words of DAC 3 and
      // 4.
      size_t first = static_cast<size_t>(msg[3] - '0') * 2;
      reply = "02" + FormatHex(AdcWord(s, d[first]), 4) + FormatHex(AdcWord(s, d[first + 1]), 4);
    } else if (!board->lastLonMessage.empty() && board->lastLonMessage.rfind(msg, 0) == 0) {
      reply = board->lastLonMessage;
    } else {
      return Error(kErrArgument, true);
    }
    if (layout_.options.quoteLonReplies) reply = "\"" + reply + "\"";
    return reply;
  }
  if (head == "[DISCONNECT") {
    if (query) return Error(kErrHeader, true);
    // 0 releases whichever node the service button names; 1-4 release that node at once. Both
    // clear assign-complete before they complete.
    auto v = ParseDecimal(arg);
    if (!v || *v < 0 || *v > 4) return Error(kErrArgument, false);
    assignComplete_ = false;
    if (*v == 0) {
      pending_ = {Pending::Op::Release, 0};
      if (layout_.options.autoServiceButton) CompletePendingLocked(0);
    } else {
      // Direct release of one of the first four nodes.
      pending_ = {Pending::Op::Release, *v};
      CompletePendingLocked(*v);
    }
    return std::nullopt;
  }
  handled = false;
  return std::nullopt;
}

std::optional<std::string> Controller::Broadcast(const std::string& head, std::string_view arg, bool query,
                                                 bool& handled) {
  handled = true;
  // BCSTOP switches off every output on every board.
  if (head == "BCSTOP") {
    if (query) return Error(kErrHeader, true);
    for (auto& board : boards_)
      if (board)
        for (auto& ch : board->channels) ch.output = false;
    return std::nullopt;
  }
  if (head == "BCOUT" || head == "BCVSET" || head == "BCISET") {
    if (query) return Error(kErrHeader, true);
    auto v = ParseDecimal(arg);
    if (!v) return Error(kErrArgument, false);
    // BCOUT, BCVSET and BCISET act on the selected channel of every board that has it, so CH must
    // be set first.
    if (selectedChannel_ < 1) return Error(kErrArgument, false);
    if (head == "BCOUT" && *v != 0 && *v != 1) return Error(kErrValue, false);
    size_t c = static_cast<size_t>(selectedChannel_ - 1);
    for (auto& board : boards_) {
      if (!board || selectedChannel_ > board->config.ChannelCount()) continue;
      ChannelState& ch = board->channels[c];
      if (head == "BCOUT") {
        ch.output = *v == 1;
      } else if (board->Code() >= 1 && board->Code() <= 15 && selectedChannel_ <= 2) {
        // Counts scale by the channel's format code (words 7-10).
        bool voltage = head == "BCVSET";
        // VSET and ISET reach only boards with codes 1-15 on channels 1-2; other boards ignore
        // them silently. The format word is 7 or 8 for channel 1 voltage or current, and 9 or 10
        // for channel 2.
        size_t formatWord = static_cast<size_t>(5 + 2 * selectedChannel_ + (voltage ? 0 : 1));
        double value = *v / ScaleOfFormat(board->config.eeprom[formatWord]);
        (voltage ? ch.voltage : ch.current) = value;
      }
    }
    return std::nullopt;
  }
  handled = false;
  return std::nullopt;
}

std::optional<std::string> Controller::ChannelCommand(const std::string& head, std::string_view arg, bool query,
                                                      bool& handled) {
  // Only these headers are claimed; any other leaves handled false, so Command reports a header
  // error.
  static const char* const kRealWords[] = {"VSET", "ISET", "OVSET", "OCSET", "OPP"};
  static const char* const kOtherWords[] = {"OUT", "REM", "VOUT", "IOUT", "STS", "FUNMASK", "FAU", "DSET", "DIN", "POW"};
  bool known = false;
  for (const char* w : kRealWords) known = known || head == w;
  for (const char* w : kOtherWords) known = known || head == w;
  if (!known) {
    handled = false;
    return std::nullopt;
  }
  handled = true;

  // Needs a selected node with a board and a channel it has.
  if (selectedNode_ < 1) return Error(kErrConnection, query);
  const auto& config = layout_.nodes[static_cast<size_t>(selectedNode_ - 1)];
  BoardState* board = BoardAt(selectedNode_);
  if (!board && config && config->replyError) return Error(config->replyError, query);
  if (!board || selectedChannel_ < 1 || selectedChannel_ > board->config.ChannelCount()) return Error(kErrConnection, query);
  ChannelState& ch = board->channels[static_cast<size_t>(selectedChannel_ - 1)];
  uint16_t code = board->Code();

  // Commands a board kind does not have.
  bool monitorWord = head == "VOUT" || head == "IOUT" || head == "STS" || head == "FUNMASK" || head == "FAU";
  // Board code 2 has no monitor or fault words, DSET, DIN and POW exist only on code 1, and OPP
  // only on codes 34 and 35.
  if ((monitorWord && code == 2) || ((head == "DSET" || head == "DIN" || head == "POW") && code != 1) ||
      (head == "OPP" && code != 34 && code != 35))
    return Error(kErrHeader, query);

  double* real = head == "VSET" ? &ch.voltage : head == "ISET" ? &ch.current : head == "OVSET" ? &ch.ovp
               : head == "OCSET" ? &ch.ocp : head == "OPP" ? &ch.power : nullptr;
  if (real) {
    if (query) return FormatReal(*real);
    auto v = ParseRealStrict(arg);
    // An empty argument is an argument error and unparsable text a value error; the value is
    // stored without a range check.
    if (!v) return Error(arg.empty() ? kErrArgument : kErrValue, false);
    *real = *v;
    return std::nullopt;
  }
  if (head == "VOUT" || head == "IOUT") {
    if (!query) return Error(kErrHeader, false);
    // A test-set measurement wins. Otherwise VOUT reads the set voltage while the output is on and
    // 0 while it is off, and IOUT reads 0.
    if (head == "VOUT") return FormatReal(ch.measuredVoltage.value_or(ch.output ? ch.voltage : 0.0));
    return FormatReal(ch.measuredCurrent.value_or(0.0));
  }
  if (head == "STS" || head == "FAU" || head == "DIN") {
    if (!query) return Error(kErrHeader, false);
    if (head == "STS") return std::to_string(Status(*board, selectedChannel_));
    // Like the status byte, FAU reports only the bits FUNMASK lets through.
    if (head == "FAU") return std::to_string(Faults(*board, selectedChannel_) & ch.funmask);
    return std::to_string(board->config.digitalIn);
  }
  // POW is a setting only: it switches the output off and ignores any argument.
  if (head == "POW") {
    if (query) return Error(kErrHeader, true);
    ch.output = false;
    return std::nullopt;
  }
  // OUT, REM, FUNMASK, DSET: integer settings with a read-back.
  if (query) {
    if (head == "OUT") return std::string(ch.output ? "1" : "0");
    if (head == "REM") return std::string(ch.remote ? "1" : "0");
    if (head == "FUNMASK") return std::to_string(ch.funmask);
    // Left for DSET?: it reads the board's digital output word.
    return std::to_string(board->digitalOut);
  }
  auto v = ParseDecimal(arg);
  if (!v) return Error(kErrArgument, false);
  if (head == "OUT" || head == "REM") {
    if (*v != 0 && *v != 1) return Error(kErrValue, false);
    (head == "OUT" ? ch.output : ch.remote) = *v == 1;
  } else if (head == "FUNMASK") {
    // Keeps the low 16 bits, as UNMASK does.
    ch.funmask = *v & 0xFFFF;
  } else {
    board->digitalOut = static_cast<uint16_t>(*v & 0xFFFF);
  }
  return std::nullopt;
}

void Controller::ResetLocked() {
  for (auto& board : boards_) {
    if (!board) continue;
    // The OVP DAC words (3 and 6) start at full scale so that a reset board does not trip OVP.
    board->dac = {0, 0, 32767, 0, 0, 32767};
    board->digitalOut = 0;
    for (auto& ch : board->channels) {
      ch.voltage = ch.current = ch.ovp = ch.ocp = ch.power = 0;
      ch.output = ch.remote = false;
      // Test-set overrides, forced faults and measurements are kept; UNMASK, HEAD, the error
      // register and any pending assignment are untouched too.
      ch.funmask = 0xFF;
    }
  }
  selectedNode_ = selectedChannel_ = boardPointer_ = 0;
}

// Assign: the front spare takes the pending node, and a board already there goes to the back of
// the spares. With spares [A, B] and C at node 5, node 5 gets A and the spares become [B, C]. With
// no spares nothing moves, but it still completes.
void Controller::CompletePendingLocked(int releasedNode) {
  if (pending_.op == Pending::Op::Assign) {
    if (!spares_.empty()) {
      // pending_.node was range-checked by NASSIGN.
      auto& slot = boards_[static_cast<size_t>(pending_.node - 1)];
      if (slot) spares_.push_back(slot->config);
      slot.emplace();
      slot->config = spares_.front();
      spares_.pop_front();
    }
  } else if (pending_.op == Pending::Op::Release) {
    // Release: the board at releasedNode joins the spares. A node out of range or already empty
    // changes nothing.
    if (releasedNode >= 1 && releasedNode <= kNodeCount) {
      auto& slot = boards_[static_cast<size_t>(releasedNode - 1)];
      if (slot) {
        spares_.push_back(slot->config);
        slot.reset();
      }
    }
  }
  // Every path ends here: nothing is pending and assign-complete is set.
  pending_ = {};
  assignComplete_ = true;
}

// ---- Status byte and service button ---------------------------------------

uint8_t Controller::ReadStatusByte() {
  // The serial-poll path, with the same optional clearing as *STB?.
  std::lock_guard lock(mutex_);
  uint8_t stb = StatusByteLocked();
  if (layout_.options.stbReadClearsAssign) assignComplete_ = false;
  return stb;
}

// A peek that never clears assign-complete.
uint8_t Controller::StatusByte() const {
  std::lock_guard lock(mutex_);
  return StatusByteLocked();
}

void Controller::SetForcedStatusBits(uint8_t bits) {
  std::lock_guard lock(mutex_);
  forcedStatus_ = bits;
}

// The node matters only for a pending release. Returns false when nothing waits for the button.
bool Controller::PressServiceButton(int node) {
  std::lock_guard lock(mutex_);
  if (pending_.op == Pending::Op::None) return false;
  CompletePendingLocked(node);
  return true;
}

bool Controller::AssignmentPending() const {
  std::lock_guard lock(mutex_);
  return pending_.op != Pending::Op::None;
}

// ---- Faults -----------------------------------------------------------------

void Controller::InjectFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void Controller::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void Controller::RestoreLink() {
  std::lock_guard lock(mutex_);
  linkDown_ = false;
  silent_ = false;
}

bool Controller::LinkDown() const {
  std::lock_guard lock(mutex_);
  return linkDown_;
}

std::optional<Controller::Reply> Controller::Handle(std::string_view message, bool& dropped) {
  std::lock_guard lock(mutex_);
  // Once the link is down, every message is refused, unrun and unlogged, until RestoreLink.
  dropped = linkDown_;
  if (linkDown_) return std::nullopt;

  std::optional<Fault> fault;
  bool query = IsQuery(message);
  // The first matching fault in insertion order wins. DropLink and Silence apply to any message,
  // the other kinds only to queries. An empty match pattern means any message for the first two
  // and any query for the rest.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool anyMessage = it->kind == Fault::Kind::DropLink || it->kind == Fault::Kind::Silence;
    bool kindApplies = anyMessage ? true : query;
    bool matches = it->match.empty() ? (anyMessage || query) : StartsWithNoCase(message, it->match);
    if (!kindApplies || !matches) continue;
    fault = *it;
    // A positive count falls by one and removes the fault at zero; a count of 0 or less never runs
    // out. A NoReply fault on "VOUT" with times 2 swallows two VOUT replies, and the third is
    // normal. The loop breaks right after the erase.
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    break;
  }

  // DropLink neither runs nor logs the message that triggers it.
  if (fault && fault->kind == Fault::Kind::DropLink) {
    linkDown_ = true;
    dropped = true;
    return std::nullopt;
  }
  // Logged before the silence check, so Messages lists what arrived even while nothing is
  // executed.
  if (logging_) messages_.emplace_back(message);
  if (fault && fault->kind == Fault::Kind::Silence) silent_ = true;
  // Silence lasts until RestoreLink: later messages are logged but never run.
  if (silent_) return std::nullopt;
  if (fault && fault->kind == Fault::Kind::ErrReply) {
    // ErrReply sets the register and answers without running the message.
    errorRegister_ |= fault->errorCode;
    return Reply{"ERR " + std::to_string(fault->errorCode)};
  }
  // The remaining kinds run the message first, so its settings take effect. A message that gets no
  // reply escapes them.
  auto text = ExecuteLocked(message);
  if (!text) return std::nullopt;
  if (!fault) return Reply{std::move(*text)};
  switch (fault->kind) {
    case Fault::Kind::NoReply:
      return std::nullopt;
    case Fault::Kind::LateReply:
      return Reply{std::move(*text), fault->delay};
    case Fault::Kind::Garbage:
      return Reply{fault->garbage};
    case Fault::Kind::StaleReply:
      return Reply{std::move(*text), fault->delay, true};
    case Fault::Kind::Oversized: {
      std::string reply = std::move(*text);
      // Repeats the garbage pattern until the reply reaches the size: "1" with "AB" and size 5
      // gives "1ABAB". An empty pattern leaves the reply as it is.
      for (size_t i = 0; reply.size() < fault->size && !fault->garbage.empty(); ++i)
        reply += fault->garbage[i % fault->garbage.size()];
      return Reply{std::move(reply)};
    }
    default:
      return Reply{std::move(*text)};
  }
}

// ---- Log ----------------------------------------------------------------------

void Controller::AddLog(LogEntry entry) {
  std::lock_guard lock(mutex_);
  // Entries are discarded while logging is off.
  if (logging_) log_.push_back(std::move(entry));
}

void Controller::SetLogging(bool on) {
  std::lock_guard lock(mutex_);
  logging_ = on;
}

std::vector<LogEntry> Controller::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void Controller::ClearLog() {
  std::lock_guard lock(mutex_);
  // Clears both the byte log and the message list.
  log_.clear();
  messages_.clear();
}

std::vector<std::string> Controller::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::string Controller::ReceivedBytes() const {
  std::lock_guard lock(mutex_);
  std::string out;
  // Concatenates every received chunk in log order.
  for (const auto& e : log_)
    if (e.kind == LogEntry::Kind::Received) out += e.bytes;
  return out;
}

std::string Controller::SentBytes() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& e : log_)
    if (e.kind == LogEntry::Kind::Sent) out += e.bytes;
  return out;
}

// ---- State for tests ------------------------------------------------------------

int Controller::SelectedNode() const {
  std::lock_guard lock(mutex_);
  return selectedNode_;
}

int Controller::SelectedChannel() const {
  std::lock_guard lock(mutex_);
  return selectedChannel_;
}

int Controller::BoardPointer() const {
  std::lock_guard lock(mutex_);
  return boardPointer_;
}

int Controller::ErrorRegister() const {
  std::lock_guard lock(mutex_);
  return errorRegister_;
}

int Controller::Unmask() const {
  std::lock_guard lock(mutex_);
  return unmask_;
}

std::optional<BoardState> Controller::Board(int node) const {
  std::lock_guard lock(mutex_);
  const BoardState* b = BoardAt(node);
  return b ? std::optional<BoardState>(*b) : std::nullopt;
}

ChannelState Controller::Channel(int node, int channel) const {
  std::lock_guard lock(mutex_);
  const BoardState* b = BoardAt(node);
  // Accepts channels 1-4 even on a two-channel board; a missing board gives a default
  // ChannelState.
  if (!b || channel < 1 || channel > 4) return {};
  return b->channels[static_cast<size_t>(channel - 1)];
}

std::array<uint16_t, kDacWords> Controller::Dac(int node) const {
  std::lock_guard lock(mutex_);
  const BoardState* b = BoardAt(node);
  return b ? b->dac : std::array<uint16_t, kDacWords>{};
}

uint16_t Controller::Eeprom(int node, int index) const {
  std::lock_guard lock(mutex_);
  const BoardState* b = BoardAt(node);
  // An out-of-range index or a missing board reads 0, which cannot be told from a stored 0.
  if (!b || index < 0 || index >= kEepromWords) return 0;
  return b->config.eeprom[static_cast<size_t>(index)];
}

void Controller::SetEeprom(int node, int index, uint16_t value) {
  std::lock_guard lock(mutex_);
  BoardState* b = BoardAt(node);
  // Bad arguments are ignored without notice.
  if (b && index >= 0 && index < kEepromWords) b->config.eeprom[static_cast<size_t>(index)] = value;
}

void Controller::ModifyBoard(int node, const std::function<void(BoardState&)>& change) {
  std::lock_guard lock(mutex_);
  // The change runs with mutex_ held, so no message is handled midway through it.
  if (BoardState* b = BoardAt(node)) change(*b);
}

void Controller::ModifyChannel(int node, int channel, const std::function<void(ChannelState&)>& change) {
  std::lock_guard lock(mutex_);
  BoardState* b = BoardAt(node);
  if (b && channel >= 1 && channel <= 4) change(b->channels[static_cast<size_t>(channel - 1)]);
}

Options Controller::GetOptions() const {
  std::lock_guard lock(mutex_);
  return layout_.options;
}

void Controller::SetOptions(const Options& options) {
  std::lock_guard lock(mutex_);
  // Takes effect from the next command handled.
  layout_.options = options;
}

}  // namespace sim
