#pragma once
// The type library of the Whirl busy-indicator control: identities, the
// dispatch-only interface _DWhirl with its DISPIDs, and what a host form uses
// beyond it (the view it draws from, the property page). Clients include this
// header and create the control through the COM runtime; they do not link it.
//
// The calibration program calls the control late bound, by DISPID:
//   Invoke(dispid::Reset, DISPATCH_METHOD, {}), then Run, later Stop.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/control.h"
#include "com/dispatch.h"
#include "com/types.h"
#include "com/unknown.h"

namespace whirl {

inline constexpr GUID LIBID_WHIRLLib = com::GuidFromText("{61C0AF00-C510-11CF-BDD9-004005162A41}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;
inline constexpr CLSID CLSID_WhirlCtrl = com::GuidFromText("{61C0AF03-C510-11CF-BDD9-004005162A41}");
inline constexpr CLSID CLSID_WhirlPropPage = com::GuidFromText("{61C0AF04-C510-11CF-BDD9-004005162A41}");
inline constexpr std::string_view kProgIdWhirlCtrl = "WHIRL.WhirlCtrl.1";
inline constexpr std::string_view kProgIdWhirlPropPage = "WHIRL.WhirlPropPage.1";

namespace dispid {
inline constexpr DISPID TimerRate = 1, Reset = 2, Run = 3, Stop = 4, AboutBox = DISPID_ABOUTBOX;
}

inline constexpr int32_t kDefaultTimerRate = 1000;  // milliseconds
inline constexpr int kFrameCount = 10;
inline constexpr int kFrameWidth = 101, kFrameHeight = 11;  // pixels

// The control's automation interface; clients reach it through IDispatch only.
struct _DWhirl : IDispatch {
  COM_INTERFACE(_DWhirl, IDispatch, "{61C0AF01-C510-11CF-BDD9-004005162A41}");
  // Timer period of Run in milliseconds; a change takes effect at the next Run.
  virtual HRESULT get_TimerRate(int32_t* result) = 0;
  virtual HRESULT put_TimerRate(int32_t value) = 0;
  // Back to the first frame; nothing is drawn until the next tick.
  virtual HRESULT Reset() = 0;
  // Starts (or restarts, with the current TimerRate) the animation timer.
  virtual HRESULT Run() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT AboutBox() = 0;
};

// The control's event interface: it fires no events.
struct _DWhirlEvents : IDispatch {
  COM_INTERFACE(_DWhirlEvents, IDispatch, "{61C0AF02-C510-11CF-BDD9-004005162A41}");
};

inline const com::DispatchTable& DispatchTableOf(_DWhirl*) {
  static const com::DispatchTable table = com::DispatchTable::Build<_DWhirl>({
      com::Get(dispid::TimerRate, "TimerRate", &_DWhirl::get_TimerRate),
      com::Put(dispid::TimerRate, "TimerRate", &_DWhirl::put_TimerRate),
      com::Method(dispid::Reset, "Reset", &_DWhirl::Reset),
      com::Method(dispid::Run, "Run", &_DWhirl::Run),
      com::Method(dispid::Stop, "Stop", &_DWhirl::Stop),
      com::Method(dispid::AboutBox, "AboutBox", &_DWhirl::AboutBox),
  });
  return table;
}

// ---------------------------------------------------------------- host side

// What the host offers the control: a repaint of the control's area.
struct IWhirlSite : IUnknown {
  COM_INTERFACE(IWhirlSite, IUnknown, "{5B3B7E61-2F0E-4C55-9B0A-6A3E1B7F42C1}");
  // The whole control is to be drawn again, background first.
  virtual HRESULT InvalidateControl() = 0;
};

// The control as its host sees it.
struct IWhirlView : IUnknown {
  COM_INTERFACE(IWhirlView, IUnknown, "{0C8B9E2A-6F41-4D7B-8E0B-3A6C5D2F9E17}");
  virtual HRESULT SetSite(IWhirlSite* site) = 0;
  virtual HRESULT GetMiscStatus(uint32_t* flags) = 0;
  // Fills `bounds` with the button-face colour, then draws the current frame
  // at its top-left corner, unscaled.
  virtual HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) = 0;
  // The index of the frame that Draw shows (0-9).
  virtual HRESULT GetCurrentFrame(int32_t* frame) = 0;
  // S_OK when a persisted property changed since the last load or save.
  virtual HRESULT IsDirty() = 0;
  // The properties verb: shows the control's page in a modal frame; E_FAIL
  // when no Qt program runs in the process.
  virtual HRESULT ShowPropertyPages() = 0;
};

// The control's page ("General"): the TimerRate edit box (202).
struct IWhirlPropPage : IPropertyPage {
  COM_INTERFACE(IWhirlPropPage, IPropertyPage, "{8E7A2C14-3B9D-4F60-A1C5-7D2E9B0F3A86}");
  virtual HRESULT GetTimerRateText(std::string* text) = 0;
  // The user edited the box: the page becomes dirty and tells its site.
  virtual HRESULT SetTimerRateText(const std::string& text) = 0;
};

// Apply of the page refuses a TimerRate outside 0-65535 (or no number) with
// E_INVALIDARG and this text as the error description; nothing is applied.
inline constexpr const char* kTimerRateRangeMessage = "Enter an integer between 0 and 65535.";
inline constexpr int32_t kPageMinTimerRate = 0, kPageMaxTimerRate = 65535;

}  // namespace whirl
