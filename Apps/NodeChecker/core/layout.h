#pragma once
// Layout of the main window in twips: the grid above a movable splitter, the
// information pane below it.
namespace nodechecker {

inline constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPixels(int twips) { return twips / kTwipsPerPixel; }
constexpr int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

inline constexpr int kSplitterMargin = 1000;     // the splitter keeps this far from the top and bottom
inline constexpr int kInitialSplitter = 3000;
inline constexpr int kWidthAllowance = 90;      // the grid and the pane are this much narrower than the window
inline constexpr int kInfoGap = 50;             // between the splitter and the information pane

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct FormMetrics {
  int innerHeight = 0;  // height of the client area
  int outerWidth = 0;   // width of the whole window
  bool toolbarVisible = true;
  int toolbarHeight = 0;
  bool statusBarVisible = true;
  int statusBarHeight = 0;
};

struct FormLayout {
  Rect grid;
  Rect info;
  Rect grip;  // the splitter's grip: its height is kept
  bool operator==(const FormLayout&) const = default;
};

// frmMain.SizeControls: lays the window out with the splitter at `y`, kept
// 1000 twips from the top and the bottom. Each size that would be negative is
// refused on its own and keeps its previous value, as the controls refuse it.
FormLayout SizeControls(int y, const FormMetrics& metrics, const FormLayout& current);

// The splitter bar's top while it is dragged: between 1000 twips and the
// inner height less 1000.
int DragSplitterTop(int gripTop, int mouseY, int innerHeight);

}  // namespace nodechecker
