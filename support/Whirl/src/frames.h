#pragma once
// The ten animation frames, 101 x 11 pixels each, as XPM text: a row of ten
// blocks in which a bright block runs from left to right with a fading trail.
#include "whirl/whirl_tlb.h"

namespace whirl {

// Frame `index` (0-9) as XPM lines; nullptr outside.
const char* const* FrameXpm(int index);

}  // namespace whirl
