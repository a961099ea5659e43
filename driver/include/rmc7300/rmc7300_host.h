#pragma once
// What a host (a form that holds the Rmc7300 control) uses beyond IRmc7300:
// the control's view (ambient properties in, extent, drawing, dirty flag, the
// properties verb), its property pages, and persistence through
// IPersistPropertyBag (com/persist.h), which the control also answers.
//
// The control library is headless: it draws through a canvas that the host
// implements over its own painter, and shows its property page and About box
// through a Qt module that it loads only inside a Qt program.
#include <cstdint>
#include <string>
#include <vector>

#include "com/types.h"
#include "com/unknown.h"

namespace rmc7300 {

// A colour as containers pass it: 0x00BBGGRR, or 0x800000nn for system colour nn.
using OLE_COLOR = uint32_t;
inline constexpr OLE_COLOR kColorButtonFace = 0x8000000F;  // system colour 15

struct SIZEL {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const SIZEL&) const = default;
};

// The control's extent: 32 pixels at 96 dpi in HIMETRIC (0.01 mm), rounded
// to the nearest whole number.
inline constexpr int32_t kControlPixels = 32;
inline constexpr int32_t kControlExtentHimetric = (kControlPixels * 2540 * 2 + 96) / (2 * 96);  // 847

struct RECTL {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const RECTL&) const = default;
};

// OLEMISC flags of the control, as registered under MiscStatus\1 (132497).
inline constexpr uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr uint32_t OLEMISC_INSIDEOUT = 0x80;
inline constexpr uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr uint32_t OLEMISC_INVISIBLEATRUNTIME = 0x400;
inline constexpr uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// Where the control draws itself; the host implements it over its painter.
class ControlCanvas {
 public:
  virtual void FillRect(const RECTL& rect, OLE_COLOR color) = 0;
  // An icon given as XPM text (the format Qt's QPixmap reads), its top-left
  // corner at (x, y).
  virtual void DrawIcon(int32_t x, int32_t y, const char* const* xpm) = 0;

 protected:
  ~ControlCanvas() = default;
};

// The control as its host sees it.
struct IRmc7300View : IUnknown {
  COM_INTERFACE(IRmc7300View, IUnknown, "{F4AA8DDA-5062-4C2D-BF6B-20DEECFCD488}");
  // The container's ambient properties: user mode (run time) or design mode,
  // and its background colour. Before a host tells, the control is in user
  // mode on the button-face colour.
  virtual HRESULT SetAmbient(VARIANT_BOOL userMode, OLE_COLOR backColor) = 0;
  // The extent in HIMETRIC (0.01 mm): 32 x 32 pixels at 96 dpi.
  virtual HRESULT GetExtent(SIZEL* himetric) = 0;
  // The control keeps its size: E_FAIL for any extent but the current one.
  virtual HRESULT SetExtent(const SIZEL& himetric) = 0;
  virtual HRESULT GetMiscStatus(uint32_t* flags) = 0;
  // User mode: fills `bounds` with the ambient background colour; design
  // mode: draws the control's icon at the top-left corner of `bounds`.
  virtual HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) = 0;
  // S_OK when a persisted property changed since the last load or save that
  // cleared the flag, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  // The properties verb: shows the control's property page in a modal frame.
  // S_OK when the frame was closed; E_FAIL when no Qt program runs in the
  // process (nothing can be shown).
  virtual HRESULT ShowPropertyPages() = 0;
};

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

// The control's page ("Service Request"): one check box, "SRQ &Enabled".
struct IRmc7300PropPage : IPropertyPage {
  COM_INTERFACE(IRmc7300PropPage, IPropertyPage, "{BDCCA7B9-A9BC-410F-80F7-335D4DF32A9C}");
  virtual HRESULT GetSrqEnabledBox(VARIANT_BOOL* checked) = 0;
  // The user clicked the box into state `checked`: the page becomes dirty and
  // tells its site.
  virtual HRESULT ClickSrqEnabledBox(VARIANT_BOOL checked) = 0;
};

}  // namespace rmc7300
