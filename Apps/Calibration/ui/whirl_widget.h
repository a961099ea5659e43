#pragma once
// Hosts the Whirl control on a form: draws it through its view and repaints
// when the control asks. The control itself is driven late bound by DISPID.
#include <QWidget>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "whirl/whirl_tlb.h"

namespace calib {

class WhirlWidget : public QWidget {
 public:
  // `control`: the Whirl control's IDispatch (may be null: nothing is drawn).
  WhirlWidget(com::ComPtr<IDispatch> control, QWidget* parent = nullptr);
  ~WhirlWidget() override;

  IDispatch* Control() const { return control_.Get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  com::ComPtr<IDispatch> control_;
  class Site;
  com::ComPtr<whirl::IWhirlView> view_;
  Site* site_ = nullptr;  // held by the control while it is the control's site
};

}  // namespace calib
