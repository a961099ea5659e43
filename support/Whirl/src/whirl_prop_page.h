#pragma once
// The control's property page, "General": the TimerRate edit box. The page
// holds the box's text; the Qt module shows the dialog and binds the box to it.
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "whirl/whirl_tlb.h"

namespace whirl {

class CWhirlPropPage : public com::Object<CWhirlPropPage, IWhirlPropPage> {
 public:
  // IPropertyPage
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT GetPageInfo(PropPageInfo* info) override;
  HRESULT SetObjects(uint32_t count, IUnknown* const* objects) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT IsPageDirty() override;
  // Refuses a text that is not a whole number in 0-65535 (E_INVALIDARG with
  // the range message as error description); the page then keeps its text.
  HRESULT Apply() override;

  // IWhirlPropPage
  HRESULT GetTimerRateText(std::string* text) override;
  HRESULT SetTimerRateText(const std::string& text) override;

 private:
  com::ComPtr<IPropertyPageSite> site_;
  std::vector<com::ComPtr<IUnknown>> objects_;
  std::string timerRateText_ = std::to_string(kDefaultTimerRate);
  bool dirty_ = false;
};

}  // namespace whirl
