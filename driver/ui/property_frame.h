#pragma once
#include <QDialog>

#include "com/comptr.h"
#include "rmc7300/rmc7300_host.h"

class QCheckBox;
class QPushButton;

namespace rmc7300::ui {

// The frame that shows the control's property page: the page ("Service
// Request") on a tab, and OK, Cancel and Apply. The frame is the page's site
// while it is open: a change on the page enables Apply; Apply and OK write the
// page to the selected controls.
class PropertyFrame : public QDialog {
 public:
  PropertyFrame(IRmc7300PropPage* page, const QString& caption, QWidget* parent = nullptr);
  ~PropertyFrame() override;

 private:
  void OnPageStatus(uint32_t flags);
  void ApplyPage();

  com::ComPtr<IRmc7300PropPage> page_;
  com::ComPtr<IPropertyPageSite> site_;
  QCheckBox* srqEnabled_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace rmc7300::ui
