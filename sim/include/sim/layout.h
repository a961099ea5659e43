#pragma once
// Board layout of a simulated controller: which board sits at which node, its
// EEPROM words, the spare boards that wait for a node assignment, and the
// switches for behaviour the real controller leaves open. Read from a small
// text file (format in sim/README.md); a built-in default covers every board kind.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/export.h"

namespace sim {

inline constexpr int kNodeCount = 36;
inline constexpr int kEepromWords = 37;
inline constexpr int kDacWords = 6;

class SIM_API LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One control board.
struct SIM_API BoardConfig {
  std::array<uint16_t, kEepromWords> eeprom{};  // word 0 is the board code
  int channels = 0;         // 0: 2 on analogue boards (code 1-15), 4 on the others
  int replyError = 0;       // non-zero: the node answers board queries with "ERR <n>" and holds no board
  double adcOffset = 16;    // ADC word = offset + slope x DAC word
  double adcSlope = 0.9;
  double ovpBias = 300;     // OVP trips when the OVP DAC code < bias + slope x voltage DAC code
  double ovpSlope = 1.05;
  uint16_t digitalIn = 0;   // what DIN? reads

  uint16_t Code() const { return eeprom[0]; }
  int ChannelCount() const;
};

// Behaviour switches (defaults in brackets).
struct Options {
  // Reading the status byte (*STB?, SPOLL? or a serial poll) clears bit 0x10 [no].
  bool stbReadClearsAssign = false;
  // NASSIGN and "[DISCONNECT 0" complete at once instead of waiting for the service button [no].
  bool autoServiceButton = false;
  // "[LON?" replies are put in double quotes [no].
  bool quoteLonReplies = false;
};

struct SIM_API Layout {
  std::string model = "RMC7330";
  std::string serialNumber = "0012345";
  std::string firmware = "1.05";
  std::array<std::optional<BoardConfig>, kNodeCount> nodes;  // index 0 = node 1
  std::vector<BoardConfig> spares;                           // boards without a node yet
  Options options;

  // The built-in layout (its text is DefaultText()).
  static Layout Default();
  static std::string_view DefaultText();
  // Throws LayoutError naming the line of the first mistake.
  static Layout Parse(std::string_view text);
  static Layout Load(const std::filesystem::path& file);
};

}  // namespace sim
