#pragma once
// A control's dialogs (its About box and the frame around its property page)
// live in the control's UI module: a Qt module beside the control's library,
// loaded only when a dialog is asked for inside a Qt Widgets program, so the
// control itself never brings Qt into a process. The control names its module
// and the module's two entry points; ControlDialogs loads the module on the
// first dialog and, where no Qt program runs, prints the About box's text
// instead. The module's side is os/qt/companion_dialog.h.
#include <string>

#include "com/control.h"
#include "os/companion_module.h"

namespace com {

// The names a control's UI module goes by.
struct ControlUiNames {
  const char* moduleFileName;       // e.g. "libRmc7300Ui.so", in the control's folder
  const char* owner;                // the control, as a failed load names it
  const char* aboutBoxSymbol;       // a ShowAboutBoxFn
  const char* propertyFrameSymbol;  // a ShowPropertyFrameFn
};

// The entry points of a UI module. Both answer os::companion::kResultOk,
// kResultCancel, or kNoHost when the calling thread has no Qt Widgets
// application.
template <class AboutContent, class Page>
struct ControlUiEntryPoints {
  // The About box with `content`, modal.
  using ShowAboutBoxFn = int (*)(const AboutContent* content);
  // `page` in a modal frame titled "<caption> Properties", with OK, Cancel
  // and Apply; the frame is the page's site while it is shown.
  using ShowPropertyFrameFn = int (*)(Page* page, const char* caption);
};

template <class AboutContent, class Page>
class ControlDialogs : public ControlUiEntryPoints<AboutContent, Page> {
  using EntryPoints = ControlUiEntryPoints<AboutContent, Page>;

 public:
  // `addressInControl`: any address in the control's library (the module is
  // looked for in that library's folder).
  ControlDialogs(const void* addressInControl, const ControlUiNames& names)
      : names_(names), module_(addressInControl, names.moduleFileName, names.owner) {}

  // The About box, modal; without a Qt program, the text that `textOf(content)`
  // gives goes to stderr.
  template <class TextOf>
  int ShowAboutBox(const AboutContent& content, TextOf&& textOf) {
    const int shown = module_.Show<typename EntryPoints::ShowAboutBoxFn>(names_.aboutBoxSymbol, &content);
    if (shown == os::companion::kNoHost) os::companion::PrintInstead(textOf(content));
    return shown;
  }

  // The property frame with `page`; false when it could not be shown.
  bool ShowPropertyFrame(Page* page, const char* caption) {
    return module_.Show<typename EntryPoints::ShowPropertyFrameFn>(names_.propertyFrameSymbol, page, caption) !=
           os::companion::kNoHost;
  }

 private:
  ControlUiNames names_;
  os::CompanionModule module_;
};

}  // namespace com
