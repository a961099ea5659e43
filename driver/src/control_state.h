#pragma once
// State of a control that its modules and supplies consult: the controller's
// node/channel selection, and the broadcast record. The control owns it;
// modules and supplies hold it weakly, so a call on a module that outlives its
// control fails cleanly instead of crashing.
//
// The selection is the controller's, not this control's: once connected, it
// lives in the resource's shared selection record, which every control and
// IVI driver of that controller reads and writes under the instrument mutex.
// A selection made by another client (in this process or another) is
// therefore seen here, and a set-point never follows a selection that another
// client has moved.
#include <cstdint>
#include <memory>
#include <string>

#include "gpib_session.h"
#include "instrument_state/selection_record.h"

namespace rmc7300 {

// What the analogue channels identified so far have in common, for the
// broadcast voltage and current commands.
struct BroadcastRecord {
  double maxV = 0;
  double maxA = 0;
  int16_t formatV = -1;  // -1: no channel yet
  int16_t formatA = -1;
  int32_t loadFlag = 0;  // ModelInfo & ElectronicLoad of the first channel
  bool consistent = false;

  static constexpr int32_t kElectronicLoad = 0x0002;

  // Takes one analogue channel's model into the record. Once two channels
  // disagree in format codes or load flag the record stays inconsistent.
  void Contribute(int16_t trackFormatV, int16_t trackFormatA, double trackMaxV, double trackMaxA, int32_t modelInfo);
};

class ControlState {
 public:
  // From now on the selection is the shared record of this resource
  // (CGpibSession::CanonicalName). Until the first call it is the control's own.
  void UseSelectionRecordOf(const std::string& resourceName);

  int16_t NodeCache() const { return selection_.Get().node; }
  int16_t ChannelCache() const { return selection_.Get().channel; }
  void SetSelection(int16_t node, int16_t channel) { selection_.Set({node, channel}); }
  void ForgetSelection() { selection_.Forget(); }
  void ForgetChannel() { selection_.ForgetChannel(); }

  // Selects a supply's node and channel ("NODE n;CH c") unless the cache says
  // the controller already has them. The cache is forgotten before the command
  // goes out and set only once it went out, so after a failed selection the
  // next caller selects again instead of trusting a selection that may never
  // have happened.
  void SelectSupply(CGpibSession& session, int node, int channel);
  // Selects a node alone ("NODE n") unless the cache holds it; the channel
  // cache is kept.
  void SelectNode(CGpibSession& session, int node);

  BroadcastRecord& Broadcast() { return broadcast_; }
  const BroadcastRecord& Broadcast() const { return broadcast_; }

 private:
  instrument::SelectionRecord selection_;
  std::string selectionResource_;  // whose record selection_ is; empty: the control's own
  BroadcastRecord broadcast_;
};

using ControlLink = std::weak_ptr<ControlState>;

}  // namespace rmc7300
