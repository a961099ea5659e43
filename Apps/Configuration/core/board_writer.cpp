#include "board_writer.h"

#include <algorithm>
#include <vector>

#include "eeprom/eeprom.h"
#include "line_check.h"

namespace wizard {
namespace {

using namespace eeprom;

constexpr int32_t kHalfCurrentGain = 0x0100;
constexpr int32_t kOvpGainStart = 0x7000;
constexpr int kWordChannels = 2;  // the image holds words for channels 1 and 2 only

// Every configuration word of channel c, in the order a channel without a model is cleared.
std::vector<int> ClearOrder(int c) {
  return {ModelIdWord(c),        ModelInfoWord(c),         VoltageFormatWord(c),    CurrentFormatWord(c),
          MaxVoltageWord(c),     MaxCurrentWord(c),        VoltageUpperWord(c),     CurrentUpperWord(c),
          DacVoltageOffsetWord(c), DacVoltageGainWord(c),  DacCurrentOffsetWord(c), DacCurrentGainWord(c),
          OvpOffsetWord(c),      OvpGainWord(c)};
}

// One board (slot) being written: the writes, and whether a failure of the
// control counts (it does not at a node without a board). Throws LineGone
// when the line no longer answers after a failure.
class BoardWrite {
 public:
  BoardWrite(Control& control, SessionTimeout& timeout, int node)
      : control_(control), timeout_(timeout), node_(static_cast<int16_t>(node)) {}

  // Writes `value` to `word`; a value that could not be computed skips the
  // word. False when the control failed to write it.
  bool Write(int word, std::optional<int32_t> value) {
    if (!value) return true;
    try {
      control_.SetEepData(node_, static_cast<int16_t>(word), *value);
      return true;
    } catch (const AppError& e) {
      Failed(e);
      return false;
    }
  }
  std::optional<int32_t> Read(int word) {
    try {
      return control_.EepData(node_, static_cast<int16_t>(word));
    } catch (const AppError& e) {
      Failed(e);
      return std::nullopt;
    }
  }
  const std::optional<AppError>& Failure() const { return failure_; }

 private:
  void Failed(const AppError& e) {
    // A time-out, a hang-up or a lost connection may mean that the line is
    // gone, and then every step left would wait its time-out on it: it is
    // asked before anything else goes to the controller.
    RequireLineAnswers(control_, timeout_);
    if (failure_ || boardAbsent_) return;
    if (!presenceChecked_) {
      presenceChecked_ = true;
      try {
        boardAbsent_ = control_.EepData(node_, kType) == 0;
      } catch (const AppError&) {
        boardAbsent_ = false;  // unknown: a failure is never taken for success
      }
      if (boardAbsent_) return;
    }
    failure_ = e;
  }

  Control& control_;
  SessionTimeout& timeout_;
  int16_t node_;
  bool presenceChecked_ = false;
  bool boardAbsent_ = false;
  std::optional<AppError> failure_;
};

struct Ratings {
  double maxV = 0;
  double maxA = 0;
  int fmtV = 0;
  int fmtA = 0;
};

// The words that carry a special-order channel's ratings, in writing order.
void WriteRatings(BoardWrite& board, int c, const Ratings& r, const TrackRecord& track) {
  board.Write(MaxVoltageWord(c), ToCount(r.maxV, r.fmtV));
  board.Write(MaxCurrentWord(c), ToCount(r.maxA, r.fmtA));
  board.Write(VoltageFormatWord(c), r.fmtV);
  board.Write(CurrentFormatWord(c), r.fmtA);
  board.Write(VoltageUpperWord(c), ToCount(track.limitV, r.fmtV));
  board.Write(CurrentUpperWord(c), ToCount(track.limitA, r.fmtA));
}

void WriteChannel(BoardWrite& board, int16_t moduleTypeId, int c, const std::optional<TrackRecord>& track,
                  const SupInfoTable& supInfo, int node) {
  GainFactors f = GainFactorsOf(moduleTypeId);
  if (!track) {
    for (int word : ClearOrder(c)) board.Write(word, 0);
    return;
  }
  Ratings r;
  const bool specialOrder = track->id == kSpecialOrderTrackId;
  if (specialOrder) {
    const SupInfoType& info = supInfo.At(node, c);
    r = {info.MaxV, info.MaxA, info.FormatV, info.FormatA};
  } else {
    r = {track->maxV, track->maxA, track->formatV, track->formatA};
    if ((track->modelInfo & kHalfCurrentGain) && moduleTypeId == 2) f.current /= 2;
  }
  const std::optional<int32_t> idWord = board.Read(ModelIdWord(c));
  // A read that failed says nothing of the channel (an "ERR" reply reads 0
  // and so counts as another model): writing it anyway would put the
  // catalogue's starting values over a calibration that may still be there.
  if (!idWord) return;
  if (*idWord == track->id) {
    // The model is unchanged: its words, calibration included, stay. Special-order
    // ratings that the user confirmed in this run are the one thing to bring in.
    if (specialOrder && supInfo.Confirmed(node, c)) WriteRatings(board, c, r, *track);
    return;
  }
  // The model id goes last, and only once every other word of the channel is
  // written: a channel whose id matches its model is skipped above, so an id
  // written ahead of a failed word would keep a retried Finish from ever
  // writing that word.
  bool written = true;
  auto write = [&](int word, std::optional<int32_t> value) { written = board.Write(word, value) && written; };
  write(ModelInfoWord(c), track->modelInfo);
  write(MaxVoltageWord(c), ToCount(r.maxV, r.fmtV));
  write(MaxCurrentWord(c), ToCount(r.maxA, r.fmtA));
  write(VoltageFormatWord(c), r.fmtV);
  write(CurrentFormatWord(c), r.fmtA);
  write(VoltageUpperWord(c), ToCount(track->limitV, r.fmtV));
  write(CurrentUpperWord(c), ToCount(track->limitA, r.fmtA));
  write(DacVoltageGainWord(c), RoundToWord(f.voltage * track->gainV));
  write(DacCurrentGainWord(c), RoundToWord(f.current * track->gainA));
  if (moduleTypeId == 1) {
    write(DacVoltageOffsetWord(c), 0);
    write(DacCurrentOffsetWord(c), 0);
  }
  write(OvpOffsetWord(c), 0);
  write(OvpGainWord(c), kOvpGainStart);
  if (written) board.Write(ModelIdWord(c), track->id);
}

// One configured board: its channels' words. Returns the failure that counts.
std::optional<AppError> WriteBoard(Control& control, SessionTimeout& timeout, Slots& slots, int node,
                                   const SupInfoTable& supInfo) {
  std::shared_ptr<Slot> slot;
  std::optional<ModuleTypeRecord> type;
  try {
    slot = slots.Item(node);
    type = slot->ModuleType();
  } catch (const AppError&) {
    return std::nullopt;
  }
  // Only boards whose channel models live in their words 1 and 2: Lon-based
  // and digital module types keep their module type id in word 1.
  if (!type || type->id >= kFirstLonId || type->hasOwnTracks) return std::nullopt;
  BoardWrite board(control, timeout, node);
  for (int c = 1; c <= std::min<int>(type->numChannel, kWordChannels); ++c) {
    std::optional<TrackRecord> track;
    try {
      track = slot->Track(c);
    } catch (const AppError&) {
      continue;  // an unreadable model is not taken for "no model"
    }
    try {
      WriteChannel(board, type->id, c, track, supInfo, node);
    } catch (const AppError&) {
      // Special-order data exists for nodes 1-32 only; the writer goes on.
    }
  }
  return board.Failure();
}

}  // namespace

GainFactors GainFactorsOf(int16_t moduleTypeId) {
  switch (moduleTypeId) {
    case 1: return {1.1, 1.1};
    case 2: return {1.284, 1.284};
    default: return {0, 0};
  }
}

std::optional<AppError> AllModuleWrite(Control& control, SessionTimeout& timeout, Slots* slots,
                                       const SupInfoTable& supInfo, const std::set<int>& nodesToSkip) {
  if (!slots) return std::nullopt;
  int32_t count = 0;
  try {
    count = slots->Count();
  } catch (const AppError&) {
    return std::nullopt;
  }
  std::optional<AppError> firstFailure;
  try {
    for (int node = 1; node <= count; ++node) {
      if (nodesToSkip.count(node)) continue;
      if (auto failure = WriteBoard(control, timeout, *slots, node, supInfo); failure && !firstFailure)
        firstFailure = failure;
    }
  } catch (const LineGone& gone) {
    return gone.error;
  }
  return firstFailure;
}

}  // namespace wizard
