#pragma once
// What a host (a form that holds the Rmc7300 control) uses beyond IRmc7300:
// the control's view (ambient properties in, extent, drawing, dirty flag, the
// properties verb), its property pages, and persistence through
// IPersistPropertyBag (com/persist.h), which the control also answers.
//
// The control library is headless: it draws through a canvas that the host
// implements over its own painter, and shows its property page and About box
// through a Qt module that it loads only inside a Qt program.
#include <cstdint>
#include <string>
#include <vector>

#include "com/control_host.h"
#include "com/types.h"
#include "com/unknown.h"

namespace rmc7300 {

// The control is drawn on the button-face colour until its host tells another.
inline constexpr OLE_COLOR kColorButtonFace = kSystemColorButtonFace;

// The control's extent: 32 pixels at 96 dpi in HIMETRIC (0.01 mm), rounded
// to the nearest whole number.
inline constexpr int32_t kControlPixels = 32;
inline constexpr int32_t kControlExtentHimetric = (kControlPixels * 2540 * 2 + 96) / (2 * 96);  // 847

// The control as its host sees it.
struct IRmc7300View : IUnknown {
  COM_INTERFACE(IRmc7300View, IUnknown, "{F4AA8DDA-5062-4C2D-BF6B-20DEECFCD488}");
  // The container's ambient properties: user mode (run time) or design mode,
  // and its background colour. Before a host tells, the control is in user
  // mode on the button-face colour.
  virtual HRESULT SetAmbient(VARIANT_BOOL userMode, OLE_COLOR backColor) = 0;
  // The extent in HIMETRIC (0.01 mm): 32 x 32 pixels at 96 dpi.
  virtual HRESULT GetExtent(SIZEL* himetric) = 0;
  // The control keeps its size: E_FAIL for any extent but the current one.
  virtual HRESULT SetExtent(const SIZEL& himetric) = 0;
  virtual HRESULT GetMiscStatus(uint32_t* flags) = 0;
  // User mode: fills `bounds` with the ambient background colour; design
  // mode: draws the control's icon at the top-left corner of `bounds`.
  virtual HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) = 0;
  // S_OK when a persisted property changed since the last load or save that
  // cleared the flag, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  // The properties verb: shows the control's property page in a modal frame.
  // S_OK when the frame was closed; E_FAIL when no Qt program runs in the
  // process (nothing can be shown).
  virtual HRESULT ShowPropertyPages() = 0;
};

// The control's page ("Service Request"): one check box, "SRQ &Enabled".
struct IRmc7300PropPage : IPropertyPage {
  COM_INTERFACE(IRmc7300PropPage, IPropertyPage, "{BDCCA7B9-A9BC-410F-80F7-335D4DF32A9C}");
  virtual HRESULT GetSrqEnabledBox(VARIANT_BOOL* checked) = 0;
  // The user clicked the box into state `checked`: the page becomes dirty and
  // tells its site.
  virtual HRESULT ClickSrqEnabledBox(VARIANT_BOOL checked) = 0;
};

}  // namespace rmc7300
