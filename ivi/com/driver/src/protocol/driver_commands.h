#pragma once
// What the IVI-COM driver puts on the wire and how it reads the replies, in
// one place. Commands go out as one line each ("word value\n", the framing of
// the VISA COM session); numbers are written and read in the C locale.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel7300::protocol {

// ---------------------------------------------------------------- controller

inline constexpr std::string_view kIdQuery = "HEAD 0;IDN?";
inline constexpr std::string_view kHeaderOff = "HEAD 0";
// The controller's reset; "@@" is part of the command.
inline constexpr std::string_view kReset = "*RST@@";
inline constexpr std::string_view kErrorQuery = "ERR?";

// The identification reply "VANDREL ELECTRONICS CORP.,<model>,<unused>,<firmware>".
inline constexpr std::string_view kMaker = "VANDREL ELECTRONICS CORP.,";
inline constexpr std::string_view kModelFamily = "RMC73";
struct Identity {
  std::string model;
  std::string firmwareRevision;
};
// The reply scanned as the maker text, two fields up to a comma (each at
// least one character) and a third field up to white space; the model must
// begin with "RMC73". Fields may be of any length. nullopt when the reply
// does not scan so.
std::optional<Identity> ScanIdentity(std::string_view reply);

// The controller's error flags ("ERR?") as text: for each bit set, in bit
// order, "Header error;", "Argument error;", "Value error;",
// "Connection error;", "Communication error;".
std::string ErrorFlagsMessage(int32_t flags);

// ---------------------------------------------------------------- selection

inline constexpr std::string_view kNodeSelect = "NODE";  // "NODE n"
inline constexpr std::string_view kChannelSelect = "CH";  // "CH n"

// ---------------------------------------------------------------- discovery

std::string BoardQuery(int node);         // "[BOARD? n"
std::string BoardPointer(int node);       // "[NODE n"
std::string EepromWordQuery(int index);   // "[EEPR? index,2"
// A hexadecimal reply ("[BOARD?", "[EEPR?"): leading blanks, then hex
// digits, read unsigned. nullopt for a reply beginning with "ERR" and for
// one without a digit (neither is a word of the board).
std::optional<int32_t> ParseHexReply(std::string_view reply);
// A reply the controller gives instead of a value when it has none.
bool IsErrorReply(std::string_view reply);

// The channel's name in the outputs collection: "N<node>!C<channel>".
std::string ChannelName(int node, int channel);

// ---------------------------------------------------------------- HashCode

inline constexpr int kHashNodes = 36;
inline constexpr std::string_view kHashCodeKey = "HashCode:";
// One four-bit entry per node (node 1 first): 8 channel 1, 4 channel 2,
// 2 channel 3, 1 channel 4.
using HashTable = std::array<uint8_t, kHashNodes>;
// The node checker's HashCode: "-" skipped, each hexadecimal digit (either
// case) the next node's entry. nullopt (unusable) for any other character
// and for more digits than there are nodes.
std::optional<HashTable> ParseHashCode(std::string_view code);
// The text after the first "HashCode:" of a DriverSetup; nullopt without one.
std::optional<std::string_view> HashCodeOf(std::string_view driverSetup);
bool HashNames(const HashTable& table, int node, int channel);

// ---------------------------------------------------------------- channel

inline constexpr std::string_view kVoltageLevel = "VSET";
inline constexpr std::string_view kVoltageLevelQuery = "VSET?";
inline constexpr std::string_view kCurrentLimit = "ISET";
inline constexpr std::string_view kCurrentLimitQuery = "ISET?";
inline constexpr std::string_view kOvpLimit = "OVSET";
inline constexpr std::string_view kOvpLimitQuery = "OVSET?";
inline constexpr std::string_view kOcpLimit = "OCSET";
inline constexpr std::string_view kOcpLimitQuery = "OCSET?";
inline constexpr std::string_view kPowerLimit = "OPP";
inline constexpr std::string_view kPowerLimitQuery = "OPP?";
inline constexpr std::string_view kDigitalPort = "DSET";
inline constexpr std::string_view kDigitalPortQuery = "DIN?";
// Type-1 boards take the output switch only in remote mode.
inline constexpr std::string_view kEnableRemote = "REM 1;OUT";
inline constexpr std::string_view kEnable = "OUT";
inline constexpr std::string_view kEnabledQuery = "OUT?";
inline constexpr std::string_view kStatusQuery = "STS?";
inline constexpr std::string_view kVoltageMeasure = "VOUT?";
inline constexpr std::string_view kCurrentMeasure = "IOUT?";

// Decimals of every real set-point on the wire.
inline constexpr int kRealDecimals = 5;

// Whether status byte `s` of a channel on a board of `boardCode` shows the
// output state `state` (0 constant voltage, 1 constant current, 2
// over-voltage, 3 over-current, 4 unregulated, 1001 constant power). Every
// combination the board does not report is false; nullopt for a state
// outside these six.
std::optional<bool> DecodeState(int32_t boardCode, int channel, int32_t state, uint8_t s);

// Text of a rejected value as the error message shows it.
std::string IntText(int64_t value);   // "%ld"
std::string RealText(double value);   // "%lf": six decimals

}  // namespace vandrel7300::protocol
