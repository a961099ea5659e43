#pragma once
// The control's property page, "Service Request": one check box that switches
// the service-request polling of every selected control. The page holds the
// state of its dialog; the Qt module shows the dialog and binds its check box
// to it.
#include <vector>

#include "com/comptr.h"
#include "com/object.h"
#include "rmc7300/rmc7300_host.h"

namespace rmc7300 {

class CPropPage : public com::Object<CPropPage, IRmc7300PropPage> {
 public:
  // IPropertyPage
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT GetPageInfo(PropPageInfo* info) override;
  HRESULT SetObjects(uint32_t count, IUnknown* const* objects) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

  // IRmc7300PropPage
  HRESULT GetSrqEnabledBox(VARIANT_BOOL* checked) override;
  HRESULT ClickSrqEnabledBox(VARIANT_BOOL checked) override;

 private:
  com::ComPtr<IPropertyPageSite> site_;
  std::vector<com::ComPtr<IUnknown>> objects_;
  bool srqEnabled_ = false;  // the check box
  bool dirty_ = false;
};

}  // namespace rmc7300
