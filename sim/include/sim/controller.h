#pragma once
// The model of the controller: its boards, channels, selection, registers and
// command interpreter, with fault injection and a log of every byte that
// crosses any of its links. Thread-safe: every member takes the model's lock.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/export.h"
#include "sim/layout.h"

namespace sim {

// Error register bits (ERR?).
inline constexpr int kErrHeader = 0x01;
inline constexpr int kErrArgument = 0x02;
inline constexpr int kErrValue = 0x04;
inline constexpr int kErrConnection = 0x08;
inline constexpr int kErrCommunication = 0x10;

// Status byte bits.
inline constexpr uint8_t kStbFault = 0x08;           // a channel reports a fault its FUNMASK lets through
inline constexpr uint8_t kStbAssignComplete = 0x10;  // NASSIGN / [DISCONNECT finished
inline constexpr uint8_t kStbError = 0x20;           // error register not 0
inline constexpr uint8_t kStbRequestService = 0x40;  // (status & UNMASK) != 0, or forced

// Fault register bits (FAU?).
inline constexpr int kFauOvpTrip = 0x04;

struct ChannelState {
  double voltage = 0;   // VSET
  double current = 0;   // ISET
  double ovp = 0;       // OVSET
  double ocp = 0;       // OCSET
  double power = 0;     // OPP
  bool output = false;  // OUT
  bool remote = false;  // REM
  int funmask = 0xFF;   // FUNMASK: faults that FAU? reports
  int forcedFaults = 0;                     // faults set by a test
  std::optional<int> statusOverride;        // STS? value set by a test
  std::optional<double> measuredVoltage;    // VOUT? value set by a test
  std::optional<double> measuredCurrent;    // IOUT? value set by a test
};

struct BoardState {
  BoardConfig config;
  std::array<uint16_t, kDacWords> dac{0, 0, 32767, 0, 0, 32767};  // LON DAC words
  std::array<ChannelState, 4> channels;
  uint16_t digitalOut = 0;
  std::string lastLonMessage;  // last "[LON" text other than DAC words

  uint16_t Code() const { return config.Code(); }
};

// One fault, applied to the next messages that match.
struct Fault {
  enum class Kind {
    NoReply,    // the query is executed but its reply never comes
    LateReply,  // the reply comes after `delay`
    ErrReply,   // the reply is "ERR <errorCode>" (the query is not executed)
    Garbage,    // the reply text is replaced by `garbage` (framing kept)
    DropLink,   // the link goes down at this message, until RestoreLink()
    StaleReply, // the reply comes after `delay` whatever the host sends meanwhile
    Oversized,  // the reply runs on with filler to `size` bytes before its line end
    Silence,    // from this message on nothing answers, the link staying up, until RestoreLink()
  };
  Kind kind = Kind::NoReply;
  std::string match;  // applies to messages beginning with this text (any case); empty: every query
  int times = 1;      // how many messages it applies to; negative: until cleared
  std::chrono::milliseconds delay{0};
  int errorCode = kErrHeader;
  std::string garbage = "#~%&garbled reply?!";  // Garbage: the reply; Oversized: the filler, repeated
  size_t size = 0;                               // Oversized: length of the reply text

  static Fault NoReply(std::string match = {}, int times = 1) { return {Kind::NoReply, std::move(match), times}; }
  static Fault LateReply(std::chrono::milliseconds delay, std::string match = {}, int times = 1) {
    Fault f{Kind::LateReply, std::move(match), times};
    f.delay = delay;
    return f;
  }
  static Fault ErrReply(int code, std::string match = {}, int times = 1) {
    Fault f{Kind::ErrReply, std::move(match), times};
    f.errorCode = code;
    return f;
  }
  static Fault Garbage(std::string match = {}, int times = 1) { return {Kind::Garbage, std::move(match), times}; }
  static Fault DropLink(std::string match = {}) { return {Kind::DropLink, std::move(match), 1}; }
  // An instrument that answers late: the reply is sent `delay` after the
  // message, and replies to later messages queue behind it; a new command does
  // not drop it (only a device clear does).
  static Fault StaleReply(std::chrono::milliseconds delay, std::string match = {}, int times = 1) {
    Fault f{Kind::StaleReply, std::move(match), times};
    f.delay = delay;
    return f;
  }
  // A reply of `size` bytes: its own text, then hexadecimal digits, then its line end.
  static Fault Oversized(size_t size, std::string match = {}, int times = 1) {
    Fault f{Kind::Oversized, std::move(match), times};
    f.size = size;
    f.garbage = "0123456789ABCDEF";
    return f;
  }
  // The controller stops answering at the first matching message (any
  // message when `match` is empty); the link stays up.
  static Fault Silence(std::string match = {}) { return {Kind::Silence, std::move(match), 1}; }
};

// One entry of the byte log.
struct LogEntry {
  enum class Kind {
    Received,    // bytes the controller received in one transfer
    Sent,        // bytes the controller sent in one transfer
    SerialPoll,  // a serial poll (bytes: the status byte)
    Clear,       // a device clear
  };
  Kind kind;
  std::string link;   // which link: "SIM0::GPIB::INSTR", "pty", "tcp", ...
  std::string bytes;
  bool end = false;   // the last byte carried END (GPIB/USB links)
};

class SIM_API Controller {
 public:
  explicit Controller(Layout layout = Layout::Default());
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Runs one complete message (terminator removed; ";" separates commands)
  // and returns its reply text without terminator, or nothing when the
  // message holds no query. The bare interpreter: faults and the byte log
  // belong to the links, so nothing of this call is logged.
  std::optional<std::string> Execute(std::string_view message);

  // The status byte as a serial poll or *STB? reads it (may clear bit 0x10, see Options).
  uint8_t ReadStatusByte();
  // The status byte without side effects.
  uint8_t StatusByte() const;
  // Bits OR-ed into the status byte until cleared here (0x40 makes a service request).
  void SetForcedStatusBits(uint8_t bits);

  // Service-button hook: completes a pending NASSIGN or "[DISCONNECT 0". For a
  // release, `node` names the board whose button is pressed (0: none moves).
  // Returns false when nothing was pending.
  bool PressServiceButton(int node = 0);
  bool AssignmentPending() const;

  // Fault injection.
  void InjectFault(Fault fault);
  void ClearFaults();
  void RestoreLink();
  bool LinkDown() const;

  // Byte log of every link of this controller. On by default; a long-running
  // server that nobody reads the log of turns it off so it does not grow.
  void SetLogging(bool on);
  // Whether the log records: links ask first, so they build no entry (a copy
  // of the bytes) that would be thrown away.
  bool Logging() const { return logging_.load(std::memory_order_relaxed); }
  std::vector<LogEntry> Log() const;
  void ClearLog();
  // Complete messages received (terminators removed), in order, from every link.
  std::vector<std::string> Messages() const;
  // Everything received / sent, concatenated.
  std::string ReceivedBytes() const;
  std::string SentBytes() const;

  // State for tests.
  int SelectedNode() const;
  int SelectedChannel() const;
  int BoardPointer() const;
  int ErrorRegister() const;
  int Unmask() const;
  std::optional<BoardState> Board(int node) const;
  ChannelState Channel(int node, int channel) const;
  std::array<uint16_t, kDacWords> Dac(int node) const;
  uint16_t Eeprom(int node, int index) const;
  void SetEeprom(int node, int index, uint16_t value);
  // Changes a board or channel under the lock (node 1-36, channel 1-4; no-op when absent).
  void ModifyBoard(int node, const std::function<void(BoardState&)>& change);
  void ModifyChannel(int node, int channel, const std::function<void(ChannelState&)>& change);
  Options GetOptions() const;
  void SetOptions(const Options& options);
  const std::string& Model() const { return layout_.model; }

  // Used by links.
  struct Reply {
    std::string text;
    std::chrono::steady_clock::duration delay{};
    bool kept = false;  // not dropped by later messages (StaleReply)
  };
  // Applies the faults to one received message and runs it. Returns the reply
  // to send (possibly delayed, replaced or none). Sets `dropped` when the link
  // goes down at this message.
  std::optional<Reply> Handle(std::string_view message, bool& dropped);
  void AddLog(LogEntry entry);

 private:
  struct Pending {
    enum class Op { None, Assign, Release } op = Op::None;
    int node = 0;
  };

  std::optional<std::string> ExecuteLocked(std::string_view message);
  std::optional<std::string> Command(std::string_view command);
  uint8_t StatusByteLocked() const;
  bool ChannelFaulted(const BoardState& board, int channel) const;
  BoardState* BoardAt(int node);
  const BoardState* BoardAt(int node) const;
  void CompletePendingLocked(int releasedNode);
  void ResetLocked();

  // Command groups (each returns its reply, or nothing for a setting).
  std::optional<std::string> Common(const std::string& head, std::string_view arg, bool query, bool& handled);
  std::optional<std::string> BoardCommand(const std::string& head, std::string_view arg, bool query, bool& handled);
  std::optional<std::string> ChannelCommand(const std::string& head, std::string_view arg, bool query, bool& handled);
  std::optional<std::string> Broadcast(const std::string& head, std::string_view arg, bool query, bool& handled);
  std::optional<std::string> Error(int bits, bool query);

  // Guards every member below it.
  mutable std::mutex mutex_;
  Layout layout_;
  std::array<std::optional<BoardState>, kNodeCount> boards_;
  std::deque<BoardConfig> spares_;
  int selectedNode_ = 0;
  int selectedChannel_ = 0;
  int boardPointer_ = 0;
  int errorRegister_ = 0;
  int unmask_ = 0;
  int head_ = 0;
  bool assignComplete_ = false;
  uint8_t forcedStatus_ = 0;
  Pending pending_;
  std::vector<Fault> faults_;
  bool linkDown_ = false;
  bool silent_ = false;  // Silence: messages arrive, nothing answers
  std::atomic<bool> logging_{true};  // written under mutex_; Logging() reads it without
  std::vector<LogEntry> log_;
  std::vector<std::string> messages_;
};

}  // namespace sim
