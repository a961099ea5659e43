// The control's icon (icon 203): what it shows in design mode, and the
// picture of its About box. 32 x 32 pixels, as XPM text.
#include "shell/control_icon.h"

namespace rmc7300 {

// Standard XPM layout. The first string gives width, height, colour count and characters per
// pixel. The next eight map one character each to a colour, with the space as transparent. The 32
// rows follow, each exactly 32 characters. The closing nullptr marks the end for callers that walk
// the lines. A row of another length, or a character without a colour entry, breaks the picture.
// Adding a colour means raising the count in the first string.
const char* const kControlIconXpm[] = {
    "32 32 8 1",
    "  c None",
    ". c #000000",
    "g c #C0C0C0",
    "d c #808080",
    "w c #FFFFFF",
    "k c #102010",
    "G c #30E030",
    "r c #C00000",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    " wwwwwwwwwwwwwwwwwwwwwwwwwwwww. ",
    " wgggggggggggggggggggggggggggd. ",
    " wgggggggggggggggggggggggggggd. ",
    " wggkkkkkkkkkkkkkkkkkkkkkkkkgd. ",
    " wggkkkkkkkkkkkkkkkkkkkkkkkkgd. ",
    " wggkkkGGGkkGGGkkGGGkkGGGkkkgd. ",
    " wggkkkkkGkkkkGkkGkGkkGkGkkkgd. ",
    " wggkkkkGkkkkGGkkGkGkkGkGkkkgd. ",
    " wggkkkkGkkkkkGkkGkGkkGkGkkkgd. ",
    " wggkkkkGkkkGGGkkGGGkkGGGkkkgd. ",
    " wggkkkkkkkkkkkkkkkkkkkkkkkkgd. ",
    " wggkkkkkkkkkkkkkkkkkkkkkkkkgd. ",
    " wgggggggggggggggggggggggggggd. ",
    " wgggggggggggggggggggggggggggd. ",
    " wgggggggggggggggggggggggggggd. ",
    " wgggggrrrggggg...gggddddddggd. ",
    " wggggrrrrrggg.....ggdGGGGdggd. ",
    " wggggrrwrrggg..d..ggdGGGGdggd. ",
    " wggggrrrrrggg.....ggdGGGGdggd. ",
    " wgggggrrrggggg...gggddddddggd. ",
    " wgggggggggggggggggggggggggggd. ",
    " wgggggggggggggggggggggggggggd. ",
    " wdddddddddddddddddddddddddddd. ",
    " w............................. ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    nullptr,
};

}  // namespace rmc7300
