#pragma once
// The control's property page, "General": the TimerRate edit box. The page
// holds the box's text; the Qt module shows the dialog and binds the box to it.
#include <string>

#include "com/control.h"
#include "whirl/whirl_tlb.h"

namespace whirl {

class CWhirlPropPage : public com::PropertyPageImpl<CWhirlPropPage, IWhirlPropPage> {
 public:
  // IPropertyPage
  HRESULT GetPageInfo(PropPageInfo* info) override;
  HRESULT Activate() override;
  // Refuses a text that is not a whole number in 0-65535 (E_INVALIDARG with
  // the range message as error description); the page then keeps its text.
  HRESULT Apply() override;

  // IWhirlPropPage
  HRESULT GetTimerRateText(std::string* text) override;
  HRESULT SetTimerRateText(const std::string& text) override;

 private:
  std::string timerRateText_ = std::to_string(kDefaultTimerRate);
};

}  // namespace whirl
