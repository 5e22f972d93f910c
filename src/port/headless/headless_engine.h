// The headless port's web view engine: a scripted fake that tests set up and
// inspect. For now it answers the runtime check; it grows with the browser
// control's engine seam.
//
// Owned by its HeadlessPlatform; public members are plain settings and records
// that tests read and write directly. UI thread only, like every port entry.
#pragma once

#include <string>
#include <vector>

#include "port/engine.h"

namespace lumo::port {

class HeadlessEngineFactory : public WebViewEngineFactory {
 public:
  bool IsRuntimeInstalled(const std::string& loader_path) override {
    loader_paths.push_back(loader_path);
    return runtime_installed;
  }
  bool UsesLoaderLibrary() const override { return uses_loader_library; }
  HRESULT CreateCoreWebView2Environment(
      std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)>) override {
    return kE_NOTIMPL;
  }
  HRESULT GetBrowserVersionString(std::string* version) override {
    *version = "headless";
    return kS_OK;
  }

  // Settings. The fake behaves like the win32 engine by default (a loader
  // library beside the data, a runtime present) so that start-up's whole
  // runtime check flow runs in tests.
  bool runtime_installed = true;
  bool uses_loader_library = true;

  // Records: the loader path of every IsRuntimeInstalled call, in order.
  std::vector<std::string> loader_paths;
};

}  // namespace lumo::port
