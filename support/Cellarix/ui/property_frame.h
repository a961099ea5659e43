#pragma once
#include "cellarix/cellarix_tlb.h"
#include "com/comptr.h"
#include "os/qt/property_frame.h"

class QComboBox;
class QLineEdit;

namespace cellarix::ui {

// The frame with the control's property page, "General" (dialog 106): the
// Branch list and the Vendor and AppName boxes.
class PropertyFrame : public os::qt::PropertyFrame {
 public:
  PropertyFrame(IRegisCtrlPropPage* page, const QString& caption, QWidget* parent = nullptr);

 private:
  com::ComPtr<IRegisCtrlPropPage> page_;
  QComboBox* branch_ = nullptr;
  QLineEdit* vendor_ = nullptr;
  QLineEdit* appName_ = nullptr;
};

}  // namespace cellarix::ui
