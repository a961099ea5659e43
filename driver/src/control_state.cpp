/*
 * Folds each analogue channel into the broadcast record, and keeps the cached node/channel
 * selection in step with the commands sent, sending a selection only when the cache differs from
 * the one requested.
 */
#include "control_state.h"

#include <algorithm>

#include "protocol/controller_commands.h"

namespace rmc7300 {

void BroadcastRecord::Contribute(int16_t trackFormatV, int16_t trackFormatA, double trackMaxV, double trackMaxA,
                                 int32_t modelInfo) {
  const int32_t load = modelInfo & kElectronicLoad;
  // The first channel (formatV still -1) seeds the record and then runs the same check against
  // itself, which passes.
  if (formatV == -1) {
    formatV = trackFormatV;
    formatA = trackFormatA;
    maxV = trackMaxV;
    maxA = trackMaxA;
    loadFlag = load;
    consistent = true;
  }
  if (!consistent) return;
  // Example: limits of 30 V and then 60 V leave maxV at 30; after a mismatch the early return
  // keeps the maxima from changing.
  maxV = std::min(maxV, trackMaxV);
  maxA = std::min(maxA, trackMaxA);
  if (trackFormatV != formatV || trackFormatA != formatA || load != loadFlag) consistent = false;
}

void ControlState::UseSelectionRecordOf(const std::string& resourceName) {
  if (selectionResource_ == resourceName && selection_.Shared()) return;
  selection_ = instrument::SelectionRecord::ForResource(resourceName);
  selectionResource_ = resourceName;
}

void ControlState::SelectSupply(CGpibSession& session, int node, int channel) {
  if (selection_.Get() == instrument::Selection{static_cast<int16_t>(node), static_cast<int16_t>(channel)}) return;
  ForgetSelection();
  session.Write(protocol::SupplySelect(node, channel));
  SetSelection(static_cast<int16_t>(node), static_cast<int16_t>(channel));
}

void ControlState::SelectNode(CGpibSession& session, int node) {
  if (NodeCache() == node) return;
  // Node 0 stays in the cache while the command goes out, so a failed NodeSelect leaves no stale
  // node cached.
  selection_.SetNode(0);
  session.Write(protocol::NodeSelect(node));
  selection_.SetNode(static_cast<int16_t>(node));
}

}  // namespace rmc7300
