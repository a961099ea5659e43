#pragma once
// What a host (a form that holds the Rmc7300 control) uses beyond IRmc7300:
// the control's view and property pages (com/control.h), its own page, and
// persistence through IPersistPropertyBag (com/persist.h).
#include <cstdint>

#include "com/control.h"
#include "com/types.h"
#include "com/unknown.h"

namespace rmc7300 {

// The control as its host sees it: the view that every control of ours offers.
using IRmc7300View = IControlView;

// The control's extent: 32 pixels at 96 dpi in HIMETRIC.
inline constexpr int32_t kControlPixels = 32;
inline constexpr int32_t kControlExtentHimetric = HimetricFromPixels(kControlPixels);  // 847

// The control's page ("Service Request"): one check box, "SRQ &Enabled".
struct IRmc7300PropPage : IPropertyPage {
  COM_INTERFACE(IRmc7300PropPage, IPropertyPage, "{BDCCA7B9-A9BC-410F-80F7-335D4DF32A9C}");
  virtual HRESULT GetSrqEnabledBox(VARIANT_BOOL* checked) = 0;
  // The user clicked the box into state `checked`: the page becomes dirty and
  // tells its site.
  virtual HRESULT ClickSrqEnabledBox(VARIANT_BOOL checked) = 0;
};

}  // namespace rmc7300
