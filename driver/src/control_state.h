#pragma once
// State of a control that its modules and supplies consult: the controller's
// node/channel selection as this control last left it, and the broadcast
// record. The control owns it; modules and supplies hold it weakly, so a call
// on a module that outlives its control fails cleanly instead of crashing.
#include <cstdint>
#include <memory>

#include "gpib_session.h"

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
  int16_t NodeCache() const { return node_; }
  int16_t ChannelCache() const { return channel_; }
  void SetSelection(int16_t node, int16_t channel) {
    node_ = node;
    channel_ = channel;
  }
  void ForgetSelection() { SetSelection(0, 0); }
  void ForgetChannel() { channel_ = 0; }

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
  int16_t node_ = 0;
  int16_t channel_ = 0;
  BroadcastRecord broadcast_;
};

using ControlLink = std::weak_ptr<ControlState>;

}  // namespace rmc7300
