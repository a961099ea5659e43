#pragma once
// The server's numbered errors and its string table.
#include <cstdint>
#include <string_view>

#include "com/types.h"

namespace zelbase {

// String table entries beside the message numbers.
inline constexpr uint32_t kStrProjectName = 100;
inline constexpr uint32_t kStrNotice = 101;  // the Copyright value of ZELCFG.LOG

// Makes the thread's error object for message `id` (its text from the string
// table) and returns the matching HRESULT: 0x800A0000 + id, except 5, 9 and 13,
// which map to E_INVALIDARG, TYPE_E_OUTOFBOUNDS and TYPE_E_TYPEMISMATCH.
// Id 0 returns S_OK and sets nothing.
HRESULT RaiseComError(uint32_t id, std::string_view helpFile = {});

// The same with `reason`, when not empty, as a line below the message's text:
// why the message came, where the text alone would send a person looking
// elsewhere.
HRESULT RaiseComErrorWithReason(uint32_t id, std::string_view reason);

}  // namespace zelbase
