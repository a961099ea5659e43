#include "instrument_state/line_sync.h"

#include <algorithm>

namespace instrument {

bool LineSync::IsIdentityReply(std::string_view reply) {
  return !reply.starts_with("ERR") && std::count(reply.begin(), reply.end(), ',') >= 3;
}

}  // namespace instrument
