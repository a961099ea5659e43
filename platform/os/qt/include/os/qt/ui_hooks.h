#pragma once
// The desktop's beep and document opening for the headless libraries of a Qt
// program (the error box's beep, the About boxes' mail and web links). A Qt
// program installs them once, after it has made its QApplication.
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <string>

#include "os/ui_hooks.h"

namespace os::qt {

class ScopedUiHooks {
 public:
  ScopedUiHooks() {
    os::ui::Hooks hooks;
    hooks.beep = [] { QApplication::beep(); };
    hooks.shellOpen = [](const std::string& url) {
      return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(url)));
    };
    previous_ = os::ui::InstallHooks(std::move(hooks));
  }
  ~ScopedUiHooks() { os::ui::InstallHooks(std::move(previous_)); }
  ScopedUiHooks(const ScopedUiHooks&) = delete;
  ScopedUiHooks& operator=(const ScopedUiHooks&) = delete;

 private:
  os::ui::Hooks previous_;
};

}  // namespace os::qt
