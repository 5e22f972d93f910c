// The web view engine seam: what the browser control needs from the engine
// of a port (WebView2 on win32, WebKitGTK on gtk, a scripted fake on headless).
// Shaped like the subset of WebView2 the control uses: an environment creates
// a controller, the controller hosts a web view; results are HRESULT values.
// UI thread only.
#pragma once

#include <string>

#include "util/status.h"

namespace lumo::port {

class WebViewEngineFactory {
 public:
  virtual ~WebViewEngineFactory() = default;
  // Whether the engine's runtime is installed and usable; `loader_path` is the
  // loader library written at start-up (meaningful on win32 only).
  virtual bool IsRuntimeInstalled(const std::string& loader_path) = 0;
  // Whether the engine is reached through a loader library that start-up
  // writes into the data folder (WebView2); engines linked in need none.
  virtual bool UsesLoaderLibrary() const = 0;
};

}  // namespace lumo::port
