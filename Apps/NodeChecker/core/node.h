#pragma once
// The records of one scan: a Node per node address and a Result per row of
// board-type totals.
#include <cstdint>
#include <string>
#include <vector>

#include "lookups.h"

namespace nodechecker {

class Node {
 public:
  explicit Node(Lookups& lookups);

  int16_t NumCh() const { return numCh_; }
  // Resizes both channel arrays (cleared); values below 1 count as 1.
  void SetNumCh(int value);

  // Track id of channel `index` (0-based); setting it also names the channel
  // after that track. An index outside the arrays throws "Subscript out of range".
  int16_t Ch(int index) const;
  void SetCh(int index, int16_t trackId);
  const std::string& ChModelName(int index) const;
  void SetChModelName(int index, std::string name);

  int16_t OptionType() const { return optionType_; }
  // Stores the board code (a value outside 16 bits throws "Overflow"), names
  // the board type and takes the type's channel count when it has one.
  void SetOptionType(int32_t code);
  const std::string& OptionTypeName() const { return optionTypeName_; }

 private:
  void CheckIndex(int index) const;

  Lookups* lookups_;
  int16_t optionType_ = 0;
  std::vector<int16_t> ids_;
  std::vector<std::string> names_;
  std::string optionTypeName_;
  int16_t numCh_ = 2;
};

// One row of the board-type totals.
struct Result {
  int16_t optionType = 0;
  int16_t optionTypeTotal = 0;
  std::string optionTypeName;

  // Sets the type and its name (through BoardTypeName).
  void SetOptionType(Lookups& lookups, int16_t code);
};

// Stores a 32-bit value into a 16-bit field; "Overflow" when it does not fit.
int16_t ToInt16(int64_t value);

}  // namespace nodechecker
