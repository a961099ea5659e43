#pragma once
// The control's property page, "Service Request": one check box that switches
// the service-request polling of every selected control. The page holds the
// state of its dialog; the Qt module shows the dialog and binds its check box
// to it.
#include "com/control.h"
#include "rmc7300/rmc7300_host.h"

namespace rmc7300 {

class CPropPage : public com::PropertyPageImpl<CPropPage, IRmc7300PropPage> {
 public:
  // IPropertyPage
  HRESULT GetPageInfo(PropPageInfo* info) override;
  HRESULT Activate() override;
  HRESULT Apply() override;

  // IRmc7300PropPage
  HRESULT GetSrqEnabledBox(VARIANT_BOOL* checked) override;
  HRESULT ClickSrqEnabledBox(VARIANT_BOOL checked) override;

 private:
  bool srqEnabled_ = false;  // the check box
};

}  // namespace rmc7300
