#pragma once
#include "com/comptr.h"
#include "os/qt/property_frame.h"
#include "rmc7300/rmc7300_host.h"

class QCheckBox;

namespace rmc7300::ui {

// The frame with the control's property page, "Service Request": its one
// check box switches the service-request polling of the selected controls.
class PropertyFrame : public os::qt::PropertyFrame {
 public:
  PropertyFrame(IRmc7300PropPage* page, const QString& caption, QWidget* parent = nullptr);

 private:
  com::ComPtr<IRmc7300PropPage> page_;
  QCheckBox* srqEnabled_ = nullptr;
};

}  // namespace rmc7300::ui
