#include "app_services/common_boxes.h"

#include <cerrno>
#include <cstdio>

#include "com/activation.h"
#include "com/errorinfo.h"

namespace apps {

wrmccommon::ICommonMsgBox* CommonMsgBoxes::Box() {
  if (!tried_) {
    tried_ = true;
    // A refused state root refuses the registry that names the box's class;
    // the box is what says so, so it comes from its library directly then.
    if (FAILED(com::CreateInstance(wrmccommon::kProgIdCommonMsgBox, box_)) && !com::ClassRegistryRefusal().empty()) {
      com::TakeErrorDescription();  // the failed lookup's, which belongs to no call of the program
      com::CreateInstanceSideBySide(wrmccommon::kServerLibraryFileName, wrmccommon::CLSID_CommonMsgBox, box_);
    }
  }
  return box_.Get();
}

void CommonMsgBoxes::ShowErrorBox(int32_t code, const std::string& message) {
  int32_t result = 0;
  if (auto* box = Box()) {
    box->ShowErrorBox(code, message, &result);
    return;
  }
  std::fprintf(stderr, "%s: error %d: %s\n", program_invocation_short_name, code, message.c_str());
}

void CommonMsgBoxes::ShowAboutBox(const std::string& programFolder) {
  int32_t result = 0;
  if (auto* box = Box()) box->ShowAboutBox(programFolder, &result);
}

com::ComPtr<wrmccommon::IDeviceOptions> DeviceOptionsSource::Object() {
  if (!tried_) {
    tried_ = true;
    com::CreateInstance<wrmccommon::IDeviceOptions>(wrmccommon::kProgIdDeviceOptions, options_);
  }
  return options_;
}

std::string DeviceOptionsSource::DevName() {
  std::string name;
  if (auto options = Object()) options->get_DevName(&name);
  return name;
}

}  // namespace apps
