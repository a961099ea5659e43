// The control's icon (icon 1): a cabinet of drawers, 32 x 32 pixels, as XPM text.
#include "control_icon.h"

namespace cellarix {

// Each string is XPM text: the first gives width, height, colour count and characters per pixel
// ("32 32 6 1"), and the next six map one character each to a colour, with the space mapped to
// None so those pixels stay transparent. The last 32 are the pixel rows, each exactly 32
// characters wide. The array is unsized, so it must keep that count of rows, since XPM readers
// take the sizes from the first string.
const char* const kControlIconXpm[] = {
    "32 32 6 1",
    "  c None",
    ". c #000000",
    "w c #FFFFFF",
    "g c #C0C0C0",
    "d c #808080",
    "b c #000080",
    "                                ",
    "                                ",
    "   wwwwwwwwwwwwwwwwwwwwwwwwww   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggbbbbbbggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wdddddddddddddddddddddddd.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggbbbbbbggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wdddddddddddddddddddddddd.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggbbbbbbggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wdddddddddddddddddddddddd.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   wgggggggggggggggggggggggg.   ",
    "   w.........................   ",
    "                                ",
    "                                ",
};

}  // namespace cellarix
