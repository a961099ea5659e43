/*
 * Builds the ten XPM frames on the first call to FrameXpm and keeps them in a function-local
 * static array for the rest of the process. Each frame owns its text lines plus an array of C
 * pointers into them, and FrameXpm hands out that pointer array. Frame i lights block i, with a
 * two-block trail behind it.
 */
#include "frames.h"

#include <array>
#include <string>
#include <vector>

namespace whirl {
namespace {

constexpr int kBlockWidth = 9;   // ten blocks of 9 pixels with a 1-pixel gap, and a margin
constexpr int kBlockTop = 2, kBlockBottom = 8;

struct Frame {
  std::vector<std::string> lines;
  std::vector<const char*> pointers;
};

// Colour keys: background, dim block, and three steps of the trail.
char BlockKey(int block, int lit) {
  // behind counts how many places the block trails the lit one, wrapping around. With lit 0 and
  // block 9, (0-9+10)%10 = 1, so the trail continues at the right end.
  const int behind = (lit - block + kFrameCount) % kFrameCount;
  switch (behind) {
    case 0: return '3';
    case 1: return '2';
    case 2: return '1';
    default: return 'o';
  }
}

Frame MakeFrame(int lit) {
  Frame frame;
  // This is the XPM header: width, height, five colours and one character per pixel. The five
  // colour lines follow it.
  frame.lines.push_back(std::to_string(kFrameWidth) + " " + std::to_string(kFrameHeight) + " 5 1");
  frame.lines.push_back(". c None");
  frame.lines.push_back("o c #C0C0C0");
  frame.lines.push_back("1 c #8080C0");
  frame.lines.push_back("2 c #4040A0");
  frame.lines.push_back("3 c #000080");
  for (int y = 0; y < kFrameHeight; ++y) {
    std::string row(kFrameWidth, '.');
    if (y >= kBlockTop && y <= kBlockBottom) {
      for (int block = 0; block < kFrameCount; ++block) {
        // Blocks start at x = 1, 11, ..., 91 and are 9 pixels wide, so block 9 ends at x = 99.
        // Columns 0 and 100 stay transparent.
        const int left = 1 + block * (kBlockWidth + 1);
        for (int x = left; x < left + kBlockWidth; ++x) row[static_cast<size_t>(x)] = BlockKey(block, lit);
      }
    }
    frame.lines.push_back(row);
  }
  for (const std::string& line : frame.lines) frame.pointers.push_back(line.c_str());
  return frame;
}

const std::array<Frame, kFrameCount>& Frames() {
  static const std::array<Frame, kFrameCount> frames = [] {
    std::array<Frame, kFrameCount> made;
    for (int i = 0; i < kFrameCount; ++i) made[static_cast<size_t>(i)] = MakeFrame(i);
    // The pointers must follow the strings' final place.
    for (Frame& frame : made) {
      frame.pointers.clear();
      for (const std::string& line : frame.lines) frame.pointers.push_back(line.c_str());
    }
    return made;
  }();
  return frames;
}

}  // namespace

const char* const* FrameXpm(int index) {
  if (index < 0 || index >= kFrameCount) return nullptr;
  return Frames()[static_cast<size_t>(index)].pointers.data();
}

}  // namespace whirl
