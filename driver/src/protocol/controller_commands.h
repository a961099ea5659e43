#pragma once
// The controller's command set: every command text that the control, its
// modules and supplies send, and every reply parser, in one place. Pure
// functions; numbers are formatted and parsed in the C locale whatever the
// process locale is.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rmc7300::protocol {

// ---------------------------------------------------------------------------
// Generic forms

// "word value": the word, one blank, the integer in decimal.
std::string FormatInt(std::string_view word, int32_t value);

// "word value suffix": the word, one blank, the value in fixed notation with
// `decimals` decimals, then the suffix. A NaN or infinite value has no wire
// form: nullopt.
std::optional<std::string> FormatReal(std::string_view word, double value, int decimals = 5,
                                      std::string_view suffix = {});

// The query form of a command word: the word followed by "?".
std::string QueryText(std::string_view word);

// A reply read as a decimal integer: leading white space skipped, optional
// sign, digits; stops at the first other character; no digits gives 0.
// Values beyond 32 bits saturate.
int32_t ParseIntReply(std::string_view reply);

// A reply read as a real: leading white space, optional sign, digits with an
// optional point and an optional exponent; stops at the first character that
// does not fit; no number gives 0, a number below the smallest double 0.
// nullopt for a number beyond the range of a double (such as "1e400"): no
// value stands for it, and reading it as 0 would report a failure as a reading.
std::optional<double> ParseRealReplyChecked(std::string_view reply);

// ---------------------------------------------------------------------------
// Controller-wide commands

inline constexpr std::string_view kHeaderOff = "HEAD 0";
inline constexpr std::string_view kIdentify = "*IDN?";
inline constexpr std::string_view kReset = "*RST";
inline constexpr std::string_view kClearStatus = "*CLS";
inline constexpr std::string_view kErrorRegister = "ERR";         // query word
inline constexpr std::string_view kStatusByte = "*STB";           // query word, serial lines and sockets
inline constexpr std::string_view kSerialPoll = "SPOLL";          // query word, serial only
inline constexpr std::string_view kServiceRequestMask = "UNMASK"; // query and integer command
inline constexpr std::string_view kBroadcastVoltage = "BCVSET";
inline constexpr std::string_view kBroadcastCurrent = "BCISET";
inline constexpr std::string_view kBroadcastStop = "BCSTOP";

// The model family that the identification reply must name.
inline constexpr std::string_view kModelFamily = "RMC73";

// "BCOUT 1" for true, "BCOUT 0" for false.
std::string_view BroadcastOutput(bool on);

// Outcome of checking the "*IDN?" reply (maker, model, serial number,
// firmware version "major.minor"). `model` holds what the check stored as the
// model name before it stopped: unset when the model field is missing, empty
// when the model is not of the family.
struct IdentityCheck {
  bool ok = false;
  std::optional<std::string> model;
  int16_t version = 0;  // (major & 0xFF) * 256 + (minor & 0xFF)
};
IdentityCheck CheckIdentity(std::string_view reply);

// Counts of a broadcast voltage or current: the value times 10^(5 - code) for
// format codes 0-9 (factor 1 for any other code), truncated toward zero. The
// value is scaled as the decimal number it was written as, so 12.3456 with
// code 2 gives 12345 and 0.57 with code 3 gives 57 (not 56 as plain binary
// multiplication would). nullopt for NaN, infinity or a count beyond 32 bits.
std::optional<int32_t> BroadcastCount(double value, int formatCode);

// ---------------------------------------------------------------------------
// Board (module) commands

inline constexpr int kLonNumber = 1;  // first argument of every "[LON" command

std::string BoardPointer(int node);                    // "[NODE n"
std::string EepromRead(int index);                     // "[EEPR? index,2"
std::string EepromWrite(int index, int32_t value);     // "[EEPW index,2,\"XXXX\"" of value & 0xFFFF
std::string NodeSelect(int node);                      // "NODE n"
std::string ChannelSelect(int channel);                // "CH n"
std::string NodeAssign(int node);                      // "NASSIGN n"
std::string NodeRelease(int node);                     // "[DISCONNECT n"

// An EEPROM word reply: any "ERR" in it reads as 0; else a hexadecimal number
// whose bit 15 extends to the sign; a reply without a number reads as 0.
int32_t ParseEepromWord(std::string_view reply);

// ADC queries. Module types 1 and 2 answer four words to "02"; every other
// type answers two words to "0200", "0201" and "0202" (indexes 1-2, 3-4, 5-6).
// `index` must already be checked (1-4 or 1-6).
std::string AdcQuery(int moduleTypeId, int node, int index);
// Place (1-based) of the word that `index` asks for within the reply.
int AdcWordPlace(int moduleTypeId, int index);
// Word `place` of an ADC reply: four hexadecimal characters behind the
// 2-character message code, bit 15 extended to the sign. nullopt when the
// reply is too short or the characters hold no hexadecimal number.
std::optional<int32_t> ParseAdcWord(std::string_view reply, int place);

// LON pass-through. The message becomes a quoted argument, so a message with
// a double quote, a ";" (command separator) or a control character could
// change what the controller executes: such messages give nullopt.
std::optional<std::string> LonMessage(int node, std::string_view message);  // "[LON 1, n, \"msg\""
std::optional<std::string> LonQuery(int node, std::string_view message);    // "[LON? 1, n, \"msg\""
// The reply of a LON query: a leading double quote, then the run of
// characters up to the first white space or the end (a closing quote right
// behind the text stays in the run). nullopt without the leading quote or
// without any text.
std::optional<std::string> ParseLonReply(std::string_view reply);

// DAC words sent as one LON message: all six on module type 1, words 1, 2, 4
// and 5 on every other type; each as four upper-case hexadecimal digits.
std::string DacIntroduce(int moduleTypeId, int node, const std::array<int32_t, 6>& dacWords);

// ---------------------------------------------------------------------------
// Channel (supply) commands

std::string SupplySelect(int node, int channel);  // "NODE n;CH c"

inline constexpr std::string_view kVoltageSet = "VSET";
inline constexpr std::string_view kCurrentSet = "ISET";
inline constexpr std::string_view kOvpSet = "OVSET";
inline constexpr std::string_view kOcpSet = "OCSET";
inline constexpr std::string_view kVoltageMonitor = "VOUT";
inline constexpr std::string_view kCurrentMonitor = "IOUT";
inline constexpr std::string_view kStatusRegister = "STS";
inline constexpr std::string_view kFaultUnmask = "FUNMASK";
inline constexpr std::string_view kFaultRegister = "FAU";
inline constexpr std::string_view kDigitalOut = "DSET";
inline constexpr std::string_view kDigitalIn = "DIN";
inline constexpr std::string_view kPowerOff = "POW";

std::string_view Output(bool on);  // "OUT 1" / "OUT 0"
std::string_view Remote(bool on);  // "REM 1" / "REM 0"

}  // namespace rmc7300::protocol
