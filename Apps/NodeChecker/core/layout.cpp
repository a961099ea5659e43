/*
 * Computes the control rectangles from the splitter position, clamping it as a drag does and
 * leaving negative sizes out through SetSize.
 */
#include "layout.h"

namespace nodechecker {
namespace {

void SetSize(int& field, int value) {
  if (value >= 0) field = value;
}

}  // namespace

FormLayout SizeControls(int y, const FormMetrics& m, const FormLayout& current) {
  FormLayout layout = current;
  if (y < kSplitterMargin) y = kSplitterMargin;
  // With an inner height below 2000 this second clamp wins: 1500 gives 500.
  if (y > m.innerHeight - kSplitterMargin) y = m.innerHeight - kSplitterMargin;

  if (m.toolbarVisible) {
    layout.grid.top = m.toolbarHeight;
    SetSize(layout.grid.height, y - m.toolbarHeight);
  } else {
    layout.grid.top = 0;
    SetSize(layout.grid.height, y);
  }
  layout.grid.left = 0;
  SetSize(layout.grid.width, m.outerWidth - kWidthAllowance);

  layout.info.left = 0;
  SetSize(layout.info.width, m.outerWidth - kWidthAllowance);
  // Overwrites the width just checked, so the pane matches the grid even where SetSize refused.
  layout.info.width = layout.grid.width;
  layout.info.top = y + kInfoGap;
  // Example: inner height 6000, status bar 300, y 3000: the pane starts at 3050 and is 6000 -
  // (3050 + 300) = 2650 high.
  SetSize(layout.info.height, m.statusBarVisible ? m.innerHeight - (layout.info.top + m.statusBarHeight)
                                                  : m.innerHeight - layout.info.top);

  layout.grip.top = y;
  layout.grip.left = layout.grid.left;
  layout.grip.width = layout.grid.width;
  return layout;
}

int DragSplitterTop(int gripTop, int mouseY, int innerHeight) {
  int top = gripTop + mouseY;
  if (top < kSplitterMargin) top = kSplitterMargin;
  if (top > innerHeight - kSplitterMargin) top = innerHeight - kSplitterMargin;
  return top;
}

}  // namespace nodechecker
