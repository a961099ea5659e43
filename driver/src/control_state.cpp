#include "control_state.h"

#include <algorithm>

#include "protocol/commands.h"

namespace rmc7300 {

void BroadcastRecord::Contribute(int16_t trackFormatV, int16_t trackFormatA, double trackMaxV, double trackMaxA,
                                 int32_t modelInfo) {
  const int32_t load = modelInfo & kElectronicLoad;
  if (formatV == -1) {
    formatV = trackFormatV;
    formatA = trackFormatA;
    maxV = trackMaxV;
    maxA = trackMaxA;
    loadFlag = load;
    consistent = true;
  }
  if (!consistent) return;
  maxV = std::min(maxV, trackMaxV);
  maxA = std::min(maxA, trackMaxA);
  if (trackFormatV != formatV || trackFormatA != formatA || load != loadFlag) consistent = false;
}

void ControlState::SelectSupply(CGpibSession& session, int node, int channel) {
  if (node_ == node && channel_ == channel) return;
  ForgetSelection();
  session.Write(protocol::SupplySelect(node, channel));
  SetSelection(static_cast<int16_t>(node), static_cast<int16_t>(channel));
}

void ControlState::SelectNode(CGpibSession& session, int node) {
  if (node_ == node) return;
  node_ = 0;
  session.Write(protocol::NodeSelect(node));
  node_ = static_cast<int16_t>(node);
}

}  // namespace rmc7300
