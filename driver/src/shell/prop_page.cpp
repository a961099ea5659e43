/*
 * The property page's side of the control's state. Activate reads SRQEnabled from the selected
 * controls into srqEnabled_. The check box methods read and change that copy and mark the page
 * dirty. Apply writes it back to every selected control.
 */
#include "shell/prop_page.h"

#include "com/string_table.h"
#include "rmc7300/rmc7300_tlb.h"
#include "shell/shell_resources.h"

namespace rmc7300 {

// Registers the page's strings under their ids, so that GetPageInfo can load them.
COM_STRING_TABLE({res::kIdsProjectName, res::kProjectName},
                 {res::kIdsPageTitle, res::kPageTitle},
                 {res::kIdsPageHelpFile, res::kPageHelpFile},
                 {res::kIdsPageDocString, res::kPageDocString});

HRESULT CPropPage::GetPageInfo(PropPageInfo* info) {
  if (info == nullptr) return E_POINTER;
  info->title = com::LoadString(res::kIdsPageTitle);
  info->size = {res::kPageWidth, res::kPageHeight};
  info->docString = com::LoadString(res::kIdsPageDocString);
  info->helpFile = com::LoadString(res::kIdsPageHelpFile);
  info->helpContext = res::kPageHelpContext;
  return S_OK;
}

HRESULT CPropPage::Activate() {
  // The last selected control decides the box; objects that are not
  // controls are passed over.
  ForEachObject<IRmc7300>([this](IRmc7300* control) {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // A control whose read fails leaves the box as it was.
    if (SUCCEEDED(control->get_SRQEnabled(&enabled))) srqEnabled_ = enabled != VARIANT_FALSE;
  });
  // The box now shows the controls' state, so the page starts unchanged.
  MarkClean();
  return S_OK;
}

HRESULT CPropPage::Apply() {
  // Results are ignored. A control already in that state answers S_FALSE.
  ForEachObject<IRmc7300>([this](IRmc7300* control) { control->put_SRQEnabled(ToVariantBool(srqEnabled_)); });
  MarkClean();
  return S_OK;
}

HRESULT CPropPage::GetSrqEnabledBox(VARIANT_BOOL* checked) {
  if (checked == nullptr) return E_POINTER;
  *checked = ToVariantBool(srqEnabled_);
  return S_OK;
}

HRESULT CPropPage::ClickSrqEnabledBox(VARIANT_BOOL checked) {
  srqEnabled_ = checked != VARIANT_FALSE;
  MarkDirty();
  return S_OK;
}

}  // namespace rmc7300
