#include "prop_page.h"

#include "com/connection_points.h"
#include "com/string_table.h"
#include "resources.h"

namespace cellarix {

COM_STRING_TABLE({res::kIdsProjectName, res::kProjectName},
                 {res::kIdsPageTitle, res::kPageTitle},
                 {res::kIdsPageDocString, res::kPageDocString});

HRESULT CPropPage::GetPageInfo(PropPageInfo* info) {
  if (info == nullptr) return E_POINTER;
  info->title = com::LoadString(res::kIdsPageTitle);
  info->size = {res::kPageWidth, res::kPageHeight};
  info->docString = com::LoadString(res::kIdsPageDocString);
  info->helpFile.clear();
  info->helpContext = 0;
  return S_OK;
}

HRESULT CPropPage::Activate() {
  // The last selected control decides what the fields show; objects that
  // are not controls are passed over.
  ForEachObject<IRegisCtrl>([this](IRegisCtrl* control) {
    int32_t branch = -1;
    if (SUCCEEDED(control->get_Branch(&branch))) branch_ = branch;
    control->get_Vendor(&vendor_);
    control->get_AppName(&appName_);
  });
  MarkClean();
  return S_OK;
}

HRESULT CPropPage::Apply() {
  // Every control gets the page's fields; a Branch the control refuses (no
  // entry selected) leaves its Branch as it was, and Apply reports it.
  HRESULT result = S_OK;
  ForEachObject<IRegisCtrl>([&](IRegisCtrl* control) {
    const HRESULT branch = control->put_Branch(branch_);
    if (FAILED(branch) && SUCCEEDED(result)) result = branch;
    control->put_Vendor(vendor_);
    control->put_AppName(appName_);
  });
  // An object that listens to property changes itself hears of all three.
  ForEachObject<IPropertyNotifySink>([](IPropertyNotifySink* sink) {
    for (DISPID id : {dispid::Branch, dispid::Vendor, dispid::AppName}) sink->OnChanged(id);
  });
  MarkClean();
  return result;
}

HRESULT CPropPage::GetBranchSelection(int32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = branch_;
  return S_OK;
}

HRESULT CPropPage::GetVendorText(std::string* text) {
  if (text == nullptr) return E_POINTER;
  *text = vendor_;
  return S_OK;
}

HRESULT CPropPage::GetAppNameText(std::string* text) {
  if (text == nullptr) return E_POINTER;
  *text = appName_;
  return S_OK;
}

HRESULT CPropPage::SelectBranch(int32_t index) {
  branch_ = index;
  MarkDirty();
  return S_OK;
}

HRESULT CPropPage::EditVendor(const std::string& text) {
  vendor_ = text;
  MarkDirty();
  return S_OK;
}

HRESULT CPropPage::EditAppName(const std::string& text) {
  appName_ = text;
  MarkDirty();
  return S_OK;
}

}  // namespace cellarix
