#pragma once
// The control's property page, "General": the Branch list and the Vendor and
// AppName boxes of every selected control. The page holds the state of its
// dialog; the Qt module shows the dialog and binds its fields to it.
#include <string>

#include "cellarix/cellarix_tlb.h"
#include "com/control.h"

namespace cellarix {

class CPropPage : public com::PropertyPageImpl<CPropPage, IRegisCtrlPropPage> {
 public:
  // IPropertyPage
  HRESULT GetPageInfo(PropPageInfo* info) override;
  HRESULT Activate() override;
  HRESULT Apply() override;

  // IRegisCtrlPropPage
  HRESULT GetBranchSelection(int32_t* index) override;
  HRESULT GetVendorText(std::string* text) override;
  HRESULT GetAppNameText(std::string* text) override;
  HRESULT SelectBranch(int32_t index) override;
  HRESULT EditVendor(const std::string& text) override;
  HRESULT EditAppName(const std::string& text) override;

 private:
  int32_t branch_ = -1;  // the list's selection (-1: none)
  std::string vendor_;
  std::string appName_;
};

}  // namespace cellarix
