#pragma once
// The control's icon (icon 1): its picture in design mode and in the About box.
namespace cellarix {

// 32 x 32 pixels, as XPM text.
extern const char* const kControlIconXpm[];

}  // namespace cellarix
