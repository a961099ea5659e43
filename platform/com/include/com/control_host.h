#pragma once
// What an ActiveX-style control and the form that hosts it share: colours,
// extents and bounds, the OLEMISC status flags, the canvas a control draws on,
// and property pages (the objects a host asks for, the page, and the frame
// that shows it as the page's site).
#include <cstdint>
#include <string>
#include <vector>

#include "com/types.h"
#include "com/unknown.h"

// A colour as containers pass it: 0x00BBGGRR, or 0x800000nn for system colour nn.
using OLE_COLOR = uint32_t;
inline constexpr OLE_COLOR kSystemColorButtonFace = 0x8000000F;  // system colour 15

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

// OLEMISC status flags, as a control registers them under MiscStatus\1.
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

