#include "shell/dialog_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "os/known_folders.h"
#include "shell/ui_bridge.h"

namespace rmc7300 {
namespace {

struct UiModule {
  ui::ShowAboutBoxFn showAboutBox = nullptr;
  ui::ShowPropertyFrameFn showPropertyFrame = nullptr;
};

// Qt Widgets is in the process only when a Qt program hosts the control; we
// never load Qt ourselves.
bool QtWidgetsLoaded() {
  void* handle = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // RTLD_NOLOAD took a reference
  return true;
}

// The UI module beside this library, loaded on first use and kept.
const UiModule& LoadUiModule() {
  static const UiModule module = [] {
    static const int anchor = 0;
    const std::filesystem::path path = os::LibraryFolder(&anchor) / ui::kModuleFileName;
    UiModule loaded;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "Rmc7300: cannot load the dialogs: %s\n", dlerror());
      return loaded;
    }
    loaded.showAboutBox = reinterpret_cast<ui::ShowAboutBoxFn>(dlsym(handle, ui::kShowAboutBoxSymbol));
    loaded.showPropertyFrame = reinterpret_cast<ui::ShowPropertyFrameFn>(dlsym(handle, ui::kShowPropertyFrameSymbol));
    return loaded;
  }();
  return module;
}

const UiModule* UiModuleIfHosted() { return QtWidgetsLoaded() ? &LoadUiModule() : nullptr; }

}  // namespace

void ShowAboutBoxDialog(const AboutBoxContent& content) {
  if (const UiModule* module = UiModuleIfHosted(); module && module->showAboutBox) {
    if (module->showAboutBox(&content) != ui::kNoHost) return;
  }
  const std::string text = AboutBoxText(content);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

bool ShowPropertyFrame(IRmc7300PropPage* page, const char* caption) {
  if (const UiModule* module = UiModuleIfHosted(); module && module->showPropertyFrame)
    return module->showPropertyFrame(page, caption) != ui::kNoHost;
  return false;
}

}  // namespace rmc7300
