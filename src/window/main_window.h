// TMainForm: the application's main window. It takes its caption, size,
// placement, border, state and stacking order from the settings and closes
// when asked. The page and the bridge that fill it come later; until then
// the window is empty and every close request is granted.
// UI thread only.
#pragma once

#include <memory>

#include "port/port.h"
#include "settings/app_settings.h"
#include "startup/startup.h"

namespace lumo {

class TMainForm : public port::WindowDelegate {
 public:
  TMainForm(port::Platform& platform, const LoaderGlobals& globals, const AppSettings& settings);

  // Creates the native window and shows it; the application ends when it closes.
  Status Show();
  port::NativeWindow* window() { return window_.get(); }

  bool OnCloseQuery() override;
  void OnClosed() override;

 private:
  port::Platform& platform_;
  const LoaderGlobals& globals_;
  const AppSettings& settings_;
  std::unique_ptr<port::NativeWindow> window_;
};

}  // namespace lumo
