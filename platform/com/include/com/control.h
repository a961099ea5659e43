#pragma once
// What a host (a form) uses of a control beyond its own interface: the
// control's view (ambient properties in, extent, drawing, dirty flag, the
// properties verb) and its property pages. Controls are headless libraries:
// they draw through a canvas that the host implements over its own painter,
// and show their dialogs through a Qt module loaded only inside a Qt program.
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "com/object.h"
#include "com/types.h"
#include "com/unknown.h"

// A colour as containers pass it: 0x00BBGGRR, or 0x800000nn for system colour nn.
using OLE_COLOR = uint32_t;
inline constexpr OLE_COLOR kColorButtonFace = 0x8000000F;  // system colour 15

struct SIZEL {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const SIZEL&) const = default;
};

struct RECTL {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const RECTL&) const = default;
};

// `pixels` at 96 dpi in HIMETRIC (0.01 mm), rounded to the nearest whole number.
constexpr int32_t HimetricFromPixels(int32_t pixels) { return (pixels * 2540 * 2 + 96) / (2 * 96); }

// OLEMISC flags, as controls register them under MiscStatus\1.
inline constexpr uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr uint32_t OLEMISC_INSIDEOUT = 0x80;
inline constexpr uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr uint32_t OLEMISC_INVISIBLEATRUNTIME = 0x400;
inline constexpr uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// Where a control draws itself; the host implements it over its painter.
class ControlCanvas {
 public:
  virtual void FillRect(const RECTL& rect, OLE_COLOR color) = 0;
  // An icon given as XPM text (the format Qt's QPixmap reads), its top-left
  // corner at (x, y).
  virtual void DrawIcon(int32_t x, int32_t y, const char* const* xpm) = 0;

 protected:
  ~ControlCanvas() = default;
};

// A control as its host sees it.
struct IControlView : IUnknown {
  COM_INTERFACE(IControlView, IUnknown, "{F4AA8DDA-5062-4C2D-BF6B-20DEECFCD488}");
  // The container's ambient properties: user mode (run time) or design mode,
  // and its background colour. Before a host tells, the control is in user
  // mode on the button-face colour.
  virtual HRESULT SetAmbient(VARIANT_BOOL userMode, OLE_COLOR backColor) = 0;
  // The extent in HIMETRIC (0.01 mm).
  virtual HRESULT GetExtent(SIZEL* himetric) = 0;
  // A control that keeps its size answers E_FAIL for any extent but the current one.
  virtual HRESULT SetExtent(const SIZEL& himetric) = 0;
  virtual HRESULT GetMiscStatus(uint32_t* flags) = 0;
  virtual HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) = 0;
  // S_OK when a persisted property changed since the last load or save that
  // cleared the flag, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  // The properties verb: shows the control's property page in a modal frame.
  // S_OK when the frame was closed; E_FAIL when no Qt program runs in the
  // process (nothing can be shown).
  virtual HRESULT ShowPropertyPages() = 0;
};

namespace com {

// What the view of every control shares: the extent it keeps (a control sizes
// itself to its extent and refuses any other), the container's ambient user
// mode and background colour, its misc status and its dirty flag. `Derived`
// gives `static constexpr int32_t kExtentPixels` (its square size at 96 dpi)
// and `static constexpr uint32_t kMiscStatus`, and implements Draw and
// ShowPropertyPages; its persistence reads and writes `extent_` and `dirty_`.
template <class Derived, class View = IControlView>
class ControlViewImpl : public View {
 public:
  using ImplementsInterface = View;

  HRESULT SetAmbient(VARIANT_BOOL userMode, OLE_COLOR backColor) override {
    userMode_ = userMode != VARIANT_FALSE;
    backColor_ = backColor;
    return S_OK;
  }
  HRESULT GetExtent(SIZEL* himetric) override {
    if (himetric == nullptr) return E_POINTER;
    *himetric = extent_;
    return S_OK;
  }
  HRESULT SetExtent(const SIZEL& himetric) override { return himetric == extent_ ? S_OK : E_FAIL; }
  HRESULT GetMiscStatus(uint32_t* flags) override {
    if (flags == nullptr) return E_POINTER;
    *flags = Derived::kMiscStatus;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }

 protected:
  ControlViewImpl()
      : extent_{HimetricFromPixels(Derived::kExtentPixels), HimetricFromPixels(Derived::kExtentPixels)} {}

  SIZEL extent_;               // in HIMETRIC
  bool userMode_ = true;       // ambient user mode (run time)
  OLE_COLOR backColor_ = kColorButtonFace;
  bool dirty_ = false;         // persisted properties changed since the last save
};

}  // namespace com

// ---------------------------------------------------------------- property pages

struct ISpecifyPropertyPages : IUnknown {
  COM_INTERFACE(ISpecifyPropertyPages, IUnknown, "{C03DED3C-B848-4924-A97D-8B7DE0BE53B6}");
  // The class identifiers of the object's property pages.
  virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;
};

// Status flags a page passes to its site.
inline constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr uint32_t PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr uint32_t PROPPAGESTATUS_CLEAN = 0x4;

// The frame that shows a page.
struct IPropertyPageSite : IUnknown {
  COM_INTERFACE(IPropertyPageSite, IUnknown, "{9CDE8496-1D01-4CA3-912D-9F92C70A07BF}");
  virtual HRESULT OnStatusChange(uint32_t flags) = 0;
};

struct PropPageInfo {
  std::string title;
  SIZEL size;  // in dialog units
  std::string docString;
  std::string helpFile;
  uint32_t helpContext = 0;
};

// A property page: edits the objects it is given and applies its state to them.
struct IPropertyPage : IUnknown {
  COM_INTERFACE(IPropertyPage, IUnknown, "{79310FF8-4FFF-4F97-B072-A9C491B85D07}");
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT GetPageInfo(PropPageInfo* info) = 0;
  // The objects that the page edits (the selected controls).
  virtual HRESULT SetObjects(uint32_t count, IUnknown* const* objects) = 0;
  // Opening: reads the objects' state into the page, which is then clean.
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;
  // S_OK when the page holds changes not yet applied, else S_FALSE.
  virtual HRESULT IsPageDirty() = 0;
  // Writes the page's state to every object; the page is then clean.
  virtual HRESULT Apply() = 0;
};

namespace com {

// What every property page shares: its site, the objects it edits and its
// dirty flag. `Derived` reads the objects into its fields in Activate and
// writes them in Apply, through ForEachObject.
template <class Derived, Interface PageInterface>
class PropertyPageImpl : public Object<Derived, PageInterface> {
 public:
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    site_ = site;
    return S_OK;
  }
  HRESULT SetObjects(uint32_t count, IUnknown* const* objects) override {
    if (count > 0 && objects == nullptr) return E_POINTER;
    objects_.assign(objects, objects + count);
    return S_OK;
  }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }

 protected:
  // Calls `f(I*)` for each object that offers I, in the order given; the
  // others are passed over.
  template <Interface I, class F>
  void ForEachObject(F&& f) {
    for (const ComPtr<IUnknown>& object : objects_) {
      ComPtr<I> as;
      if (object && SUCCEEDED(object.As(as))) f(as.Get());
    }
  }
  // The user changed a field: the page is dirty and tells its site.
  void MarkDirty() {
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
  }
  void MarkClean() { dirty_ = false; }

 private:
  ComPtr<IPropertyPageSite> site_;
  std::vector<ComPtr<IUnknown>> objects_;
  bool dirty_ = false;
};

// The pages of a control with one property page.
inline HRESULT OnePropertyPage(const CLSID& page, std::vector<CLSID>* pages) {
  if (pages == nullptr) return E_POINTER;
  *pages = {page};
  return S_OK;
}

// The properties verb of a control with one page: a new `Page` that edits
// `control`, shown by `show(Page*)` (true when a frame was shown). S_OK when
// the frame was shown and closed, E_FAIL when none could be shown.
template <class Page, class Show>
HRESULT ShowPropertyPageFor(IUnknown* control, Show&& show) {
  ComPtr<Page> page = MakeObject<Page>();
  if (!page) return E_OUTOFMEMORY;
  page->SetObjects(1, &control);
  return show(page.Get()) ? S_OK : E_FAIL;
}

// A control's AboutBox member: runs `show`, E_OUTOFMEMORY when memory ran out.
template <class Show>
HRESULT ShowAboutBoxFor(Show&& show) {
  try {
    show();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// A page site that hands the page's status changes to a function, until the
// frame that made it detaches it.
class CallbackPageSite : public Object<CallbackPageSite, IPropertyPageSite> {
 public:
  explicit CallbackPageSite(std::function<void(uint32_t)> onStatus) : onStatus_(std::move(onStatus)) {}
  HRESULT OnStatusChange(uint32_t flags) override {
    if (onStatus_) onStatus_(flags);
    return S_OK;
  }
  void Detach() { onStatus_ = nullptr; }

 private:
  std::function<void(uint32_t)> onStatus_;
};

}  // namespace com
