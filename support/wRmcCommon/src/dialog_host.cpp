#include "dialog_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "os/known_folders.h"
#include "ui_bridge.h"

namespace wrmccommon {
namespace {

struct UiModule {
  ui::ShowAboutBoxFn showAboutBox = nullptr;
  ui::ShowErrorBoxFn showErrorBox = nullptr;
};

// Qt Widgets is in the process only when a Qt program hosts us; without it there
// is no screen to show a dialog on, and we do not load Qt ourselves.
bool QtWidgetsLoaded() {
  void* handle = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // RTLD_NOLOAD took a reference
  return true;
}

// The UI module beside this library, loaded once and kept.
const UiModule* LoadUiModule() {
  static const UiModule module = [] {
    static const int anchor = 0;
    const std::filesystem::path path = os::LibraryFolder(&anchor) / ui::kModuleFileName;
    UiModule loaded;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "wRmcCommon: cannot load the dialogs: %s\n", dlerror());
      return loaded;
    }
    loaded.showAboutBox = reinterpret_cast<ui::ShowAboutBoxFn>(dlsym(handle, ui::kShowAboutBoxSymbol));
    loaded.showErrorBox = reinterpret_cast<ui::ShowErrorBoxFn>(dlsym(handle, ui::kShowErrorBoxSymbol));
    return loaded;
  }();
  return &module;
}

const UiModule* UiModuleIfHosted() { return QtWidgetsLoaded() ? LoadUiModule() : nullptr; }

int ToStderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return ui::kResultCannotShow;
}

}  // namespace

int ShowAboutBoxDialog(const AboutBoxContent& content) {
  if (const UiModule* module = UiModuleIfHosted(); module && module->showAboutBox) {
    const int result = module->showAboutBox(&content);
    if (result != ui::kNoHost) return result;
  }
  return ToStderr(AboutBoxText(content));
}

int ShowErrorBoxDialog(const ErrorBoxContent& content) {
  if (const UiModule* module = UiModuleIfHosted(); module && module->showErrorBox) {
    const int result = module->showErrorBox(&content);
    if (result != ui::kNoHost) return result;
  }
  return ToStderr(ErrorBoxText(content));
}

}  // namespace wrmccommon
