#pragma once
// A headless library keeps its dialogs in a small UI companion module beside
// itself. The module is loaded only when a Qt Widgets program hosts the
// process, so the library never brings Qt into a process on its own.
#include <cstdio>
#include <mutex>
#include <string>

#include "os/export.h"

namespace os {

// What the dialog entry points of a companion module return.
namespace companion {
inline constexpr int kResultOk = 1;      // OK or Enter
inline constexpr int kResultCancel = 2;  // Cancel, Esc or the close box
inline constexpr int kNoHost = -2;       // the calling thread has no Qt Widgets application

// What a library without a screen does instead of a dialog: its text goes to stderr.
inline void PrintInstead(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}
}  // namespace companion

// True when Qt Widgets is already loaded in this process; asking loads nothing.
OS_API bool QtWidgetsLoaded();

class OS_API CompanionModule {
 public:
  // The module `fileName` in the folder of the library that holds
  // `addressInLibrary`; `owner` names that library when loading fails.
  CompanionModule(const void* addressInLibrary, std::string fileName, std::string owner);
  CompanionModule(const CompanionModule&) = delete;
  CompanionModule& operator=(const CompanionModule&) = delete;

  // The entry point `symbol`; nullptr when no Qt Widgets program hosts the
  // process, when the module cannot be loaded or when it lacks the symbol.
  // The module is loaded on the first call inside a Qt program and kept; a
  // failed load is reported once on stderr and not tried again.
  void* EntryPoint(const char* symbol);
  template <class Fn>
  Fn Entry(const char* symbol) {
    return reinterpret_cast<Fn>(EntryPoint(symbol));
  }
  // Calls the dialog entry point `symbol` (of type Fn) with `args`: its
  // result, or companion::kNoHost when no dialog can be shown.
  template <class Fn, class... Args>
  int Show(const char* symbol, Args... args) {
    if (Fn show = Entry<Fn>(symbol)) return show(args...);
    return companion::kNoHost;
  }

 private:
  const void* anchor_;
  std::string fileName_;
  std::string owner_;
  std::once_flag loadOnce_;
  void* handle_ = nullptr;
};

}  // namespace os
