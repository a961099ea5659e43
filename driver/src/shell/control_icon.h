#pragma once
// The control's icon as XPM text (32 x 32), null-terminated array of lines.

namespace rmc7300 {

extern const char* const kControlIconXpm[];

}  // namespace rmc7300
