/*
 * Hosts the control on a form by querying its view interface from the IDispatch it was given. A
 * Site handed to the view turns the control's InvalidateControl requests into Qt repaints. Each
 * paintEvent draws the view onto a PainterCanvas, which maps the control's OLE colours and
 * rectangles to QPainter. The destructor detaches the site first, so a site the control still
 * holds no longer reaches the freed widget.
 */
#include "whirl_widget.h"

#include <QPainter>
#include <QPixmap>

#include "com/object.h"
#include "whirl/whirl_tlb.h"

namespace calib {
namespace {

}  // namespace

class WhirlWidget::Site : public com::Object<Site, whirl::IWhirlSite> {
 public:
  explicit Site(QWidget* widget) : widget_(widget) {}
  // After Detach this does nothing but still reports S_OK.
  HRESULT InvalidateControl() override {
    if (widget_ != nullptr) widget_->update();
    return S_OK;
  }
  void Detach() { widget_ = nullptr; }

 private:
  QWidget* widget_;
};

namespace {

class PainterCanvas : public ControlCanvas {
 public:
  PainterCanvas(QPainter& painter, const QPalette& palette) : painter_(painter), palette_(palette) {}
  void FillRect(const RECTL& r, OLE_COLOR color) override {
    // A set high bit marks a system colour, and every such colour is drawn as the palette's Button
    // colour. Otherwise the low byte is red, then green, then blue, so 0x00FF8000 gives R 0x00, G
    // 0x80, B 0xFF.
    QColor fill = (color & 0x80000000u) ? palette_.color(QPalette::Button)
                                        : QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    // RECTL right and bottom are exclusive but this QRect constructor is inclusive, so {0,0,10,5}
    // fills 10×5 pixels.
    painter_.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), fill);
  }
  void DrawIcon(int32_t x, int32_t y, const char* const* xpm) override {
    if (xpm != nullptr) painter_.drawPixmap(x, y, QPixmap(xpm));
  }

 private:
  QPainter& painter_;
  const QPalette& palette_;
};

}  // namespace

WhirlWidget::WhirlWidget(com::ComPtr<IDispatch> control, QWidget* parent)
    : QWidget(parent), control_(std::move(control)) {
  setObjectName("Whirl1");
  setFixedSize(whirl::kFrameWidth, whirl::kFrameHeight);
  // Without the view interface `view_` stays null, no site is made, and paintEvent draws nothing.
  if (control_ && SUCCEEDED(control_.As(view_))) {
    auto site = com::MakeObject<Site>(this);
    // Only a raw pointer is kept; the local ComPtr is released when the constructor ends.
    site_ = site.Get();
    view_->SetSite(site.Get());
  }
}

WhirlWidget::~WhirlWidget() {
  // The control may keep its reference to the site, so the site is cut off from this widget before
  // the site is cleared.
  if (site_ != nullptr) site_->Detach();
  if (view_) view_->SetSite(nullptr);
}

void WhirlWidget::paintEvent(QPaintEvent*) {
  if (!view_) return;
  QPainter painter(this);
  PainterCanvas canvas(painter, palette());
  view_->Draw(&canvas, RECTL{0, 0, width(), height()});
}

}  // namespace calib
