#pragma once
// The site of a property page as the frame that shows it: the page's status
// changes go to a function of the frame, until the frame detaches.
#include <functional>
#include <utility>

#include "com/control_host.h"
#include "com/object.h"

namespace com {

class CallbackPageSite : public Object<CallbackPageSite, IPropertyPageSite> {
 public:
  explicit CallbackPageSite(std::function<void(uint32_t)> onStatus) : onStatus_(std::move(onStatus)) {}
  HRESULT OnStatusChange(uint32_t flags) override {
    if (onStatus_) onStatus_(flags);
    return S_OK;
  }
  // The frame is going: later status changes go nowhere.
  void Detach() { onStatus_ = nullptr; }

 private:
  std::function<void(uint32_t)> onStatus_;
};

}  // namespace com
