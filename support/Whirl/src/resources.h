#pragma once
// The control's resources: strings and the layouts of its About dialog and
// property page, shared by the control library and its Qt module.
#include <cstdint>

namespace whirl::res {

inline constexpr uint32_t kIdsControlName = 1;  // type name of the control class
inline constexpr uint32_t kIdsPageName = 2;     // type name of the property page class
inline constexpr uint32_t kIdsPageCaption = 100;
inline constexpr const char* kControlName = "Whirl Control";
inline constexpr const char* kPageName = "Whirl Property Page";
inline constexpr const char* kPageCaption = "General";

// Property page (dialog 100), in dialog units.
inline constexpr int kPageWidth = 250, kPageHeight = 62;
inline constexpr int kTimerRateEditId = 202;
inline constexpr const char* kTimerRateLabel = "TimerRate [ms]:";

// About dialog 1 (260 x 55 dialog units at 34, 22), font MS Sans Serif 8.
inline constexpr int kAboutWidth = 260, kAboutHeight = 55;
inline constexpr const char* kAboutCaption = "About Whirl Control";
inline constexpr const char* kAboutVersion = "Whirl Control, Version 1.0";
inline constexpr const char* kAboutNotice = "Copyright (C) Vandrel Electronics Corp.";

}  // namespace whirl::res
