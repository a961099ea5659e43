#pragma once
// The control's property page, "General": the Branch list and the Vendor and
// AppName boxes of every selected control. The page holds the state of its
// dialog; the Qt module shows the dialog and binds its fields to it.
#include <string>
#include <vector>

#include "cellarix/cellarix_tlb.h"
#include "com/comptr.h"
#include "com/object.h"

namespace cellarix {

class CPropPage : public com::Object<CPropPage, IRegisCtrlPropPage> {
 public:
  // IPropertyPage
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT GetPageInfo(PropPageInfo* info) override;
  HRESULT SetObjects(uint32_t count, IUnknown* const* objects) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

  // IRegisCtrlPropPage
  HRESULT GetBranchSelection(int32_t* index) override;
  HRESULT GetVendorText(std::string* text) override;
  HRESULT GetAppNameText(std::string* text) override;
  HRESULT SelectBranch(int32_t index) override;
  HRESULT EditVendor(const std::string& text) override;
  HRESULT EditAppName(const std::string& text) override;

 private:
  void MarkDirty();

  com::ComPtr<IPropertyPageSite> site_;
  std::vector<com::ComPtr<IUnknown>> objects_;
  int32_t branch_ = -1;  // the list's selection (-1: none)
  std::string vendor_;
  std::string appName_;
  bool dirty_ = false;
};

}  // namespace cellarix
