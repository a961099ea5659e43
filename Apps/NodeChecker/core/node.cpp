/*
 * Keeps one node's board and channels. Track ids and model names sit in two parallel vectors that
 * SetNumCh always resizes and clears together, so one index check covers both. SetCh fills a
 * channel's name from its track id through Lookups. SetOptionType narrows the code, names the
 * board, and resizes the channels only when the lookup reports a channel count. Result keeps a
 * board type and its name for the totals and never touches channels.
 */
#include "node.h"

#include <limits>

#include "app_error.h"
#include "string_table.h"

namespace nodechecker {

// Range check before the cast, so no value wraps silently: 40000 throws Overflow, while -32768 and
// 32767 pass unchanged.
int16_t ToInt16(int64_t value) {
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) throw Overflow();
  return static_cast<int16_t>(value);
}

// The two zeroed ids and two empty names match the default numCh_ of 2. The board name starts as
// the no-board string, which equals what BoardTypeName gives for code 0.
Node::Node(Lookups& lookups)
    : lookups_(&lookups), ids_(2, 0), names_(2), optionTypeName_(LoadString(str::kNoBoard)) {}

void Node::SetNumCh(int value) {
  // Clamping comes before narrowing, so 0 or -5 become 1. A value above 32767 throws before either
  // vector is changed.
  numCh_ = ToInt16(value < 1 ? 1 : value);
  // assign replaces every element, so all earlier ids and names are lost, even when the count is
  // unchanged.
  ids_.assign(static_cast<size_t>(numCh_), 0);
  names_.assign(static_cast<size_t>(numCh_), std::string());
}

void Node::CheckIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(ids_.size())) throw SubscriptOutOfRange();
}

int16_t Node::Ch(int index) const {
  CheckIndex(index);
  return ids_[static_cast<size_t>(index)];
}

void Node::SetCh(int index, int16_t trackId) {
  CheckIndex(index);
  ids_[static_cast<size_t>(index)] = trackId;
  // The false flag and 0 make Lookups treat trackId as a track id rather than a module type.
  names_[static_cast<size_t>(index)] = lookups_->ChannelModelName(trackId, false, 0);
}

const std::string& Node::ChModelName(int index) const {
  CheckIndex(index);
  return names_[static_cast<size_t>(index)];
}

void Node::SetChModelName(int index, std::string name) {
  CheckIndex(index);
  names_[static_cast<size_t>(index)] = std::move(name);
}

void Node::SetOptionType(int32_t code) {
  optionType_ = ToInt16(code);
  int16_t count = 0;
  // count stays 0 for code 0, negative codes and unknown types. In those cases the channels are
  // kept, but optionType_ already holds the new code.
  optionTypeName_ = lookups_->BoardTypeName(optionType_, count);
  if (count > 0) SetNumCh(count);
}

// Unlike Node, the channel count from the lookup is thrown away, and the code is already 16-bit,
// so nothing can overflow.
void Result::SetOptionType(Lookups& lookups, int16_t code) {
  optionType = code;
  int16_t count = 0;
  optionTypeName = lookups.BoardTypeName(code, count);
}

}  // namespace nodechecker
