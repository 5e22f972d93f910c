// WebView2Loader: the runtime's loader library (WebView2LoaderWin32.dll, written by start-up to
// the data folder) and its four exports: CreateCoreWebView2Environment,
// CreateCoreWebView2EnvironmentWithOptions, GetAvailableCoreWebView2BrowserVersionString and
// CompareBrowserVersions.
//
// Load() loads the library from a full path with LoadLibraryW and resolves all four exports; a
// library that is missing, is not a loadable module, or lacks an export gives a failed Status
// naming the path (and the missing exports) and leaves nothing loaded, so a later Load() may try
// again. The wrappers answer E_FAIL and call nothing while no library is loaded. Strings the
// library returns are copied and freed with CoTaskMemFree.
//
// The object owns the module handle and frees it in Unload() or its destructor; COM objects the
// library created must be released before that. Not synchronised: one thread owns the object
// (the user-interface thread), though the exports themselves may be called from any thread.
#pragma once

#include <windows.h>

#include <string>

#include "port/win32/webview2_api.h"
#include "util/status.h"

namespace lumo::port::win32 {

class WebView2Loader {
 public:
  WebView2Loader() = default;
  ~WebView2Loader();
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;

  // Loads the library at `path` (UTF-8). Loading the path already loaded does nothing; another
  // path replaces the loaded library. Failures: NotFound when no file is there, IOError when the
  // file is not a module this process can load, NotSupported when exports are missing.
  Status Load(const std::string& path);
  // Frees the library (if loaded).
  void Unload();

  bool loaded() const { return module_ != nullptr; }
  const std::string& path() const { return path_; }

  // Starts creating an environment; `handler` is invoked later with the result. The runtime
  // reads its folders and browser arguments from the WEBVIEW2_* environment variables.
  ::HRESULT CreateCoreWebView2Environment(
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;
  // The same with explicit folders (empty: the default) and options (may be null).
  ::HRESULT CreateCoreWebView2EnvironmentWithOptions(
      const std::string& browser_executable_folder, const std::string& user_data_folder,
      ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;
  // The version of the installed runtime (the browser version while no web view exists);
  // `version` is emptied first and stays empty on failure. An empty `browser_executable_folder`
  // asks for the installed runtime.
  ::HRESULT GetAvailableBrowserVersionString(std::string* version,
                                           const std::string& browser_executable_folder = {}) const;
  // -1, 0 or 1 in `result` as `version1` is older than, the same as or newer than `version2`.
  ::HRESULT CompareBrowserVersions(const std::string& version1, const std::string& version2,
                                 int* result) const;

 private:
  HMODULE module_ = nullptr;
  std::string path_;
  CreateCoreWebView2EnvironmentFn create_environment_ = nullptr;
  CreateCoreWebView2EnvironmentWithOptionsFn create_environment_with_options_ = nullptr;
  GetAvailableCoreWebView2BrowserVersionStringFn get_available_version_ = nullptr;
  CompareBrowserVersionsFn compare_versions_ = nullptr;
};

}  // namespace lumo::port::win32
