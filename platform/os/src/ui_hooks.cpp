/*
 * Routes message boxes, beeps and URL opening through hooks a program installs, falling back to
 * stderr when the matching hook is empty. Each call copies the hooks under the mutex and calls the
 * copy after the lock is released, so a hook may itself call InstallHooks.
 */
#include "os/ui_hooks.h"

#include <cstdio>
#include <mutex>

namespace os::ui {
namespace {

std::mutex hooksMutex;
Hooks installed;

Hooks Current() {
  std::lock_guard lock(hooksMutex);
  return installed;
}

}  // namespace

Hooks InstallHooks(Hooks hooks) {
  std::lock_guard lock(hooksMutex);
  // The previous set goes back to the caller, which can restore it by installing it again.
  Hooks previous = std::move(installed);
  installed = std::move(hooks);
  return previous;
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (Hooks hooks = Current(); hooks.messageBox) return hooks.messageBox(text, caption, flags);
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return IdOk;
}

void Beep() {
  if (Hooks hooks = Current(); hooks.beep) {
    hooks.beep();
    return;
  }
  std::fputs("\a", stderr);
}

bool ShellOpen(const std::string& url) {
  if (Hooks hooks = Current(); hooks.shellOpen) return hooks.shellOpen(url);
  std::fprintf(stderr, "No program to open %s\n", url.c_str());
  return false;
}

}  // namespace os::ui
