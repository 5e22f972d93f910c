// The gtk port's web view engine: the engine seam (port/engine.h) over
// WebKitGTK 4.1.
//
// The factory makes environments; an environment is a WebKitWebContext (one
// per user-data folder, shared by the environments that name the same folder
// and kept for the life of the process, since WebKit lets one context at a
// time use a data folder) with the app scheme `lumo:` registered on it, plus
// the browser arguments read at its creation. Web views are WebKitBrowser
// objects (webkit_browser.h).
//
// The factory reads, when it creates an environment:
// - WEBVIEW2_USER_DATA_FOLDER: WebKit keeps its data under <folder>/WebKitGTK
//   and its cache under <folder>/WebKitGTK/Cache; unset, WebKit's own XDG
//   folders.
// - WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: the flags WebKit can honour
//   (webkit_translate.h), applied to every web view of the environment.
//
// Completions run later from the GLib main loop. GTK must be able to start.
// UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "port/engine.h"
#include "port/gtk/webkit_translate.h"

namespace lumo::port {

class WebKitEngineFactory : public WebViewEngineFactory {
 public:
  // WebKitGTK is linked into the runtime: always there, no loader library.
  bool IsRuntimeInstalled(const std::string& loader_path) override { return true; }
  bool UsesLoaderLibrary() const override { return false; }
  bool IsAwaitedByDriver() const override;
  HRESULT CreateCoreWebView2Environment(
      std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)> completed) override;
  HRESULT GetBrowserVersionString(std::string* version) override;
};

class WebKitEnvironment : public WebViewEnvironment,
                          public std::enable_shared_from_this<WebKitEnvironment> {
 public:
  // Holds its own reference on `context`.
  WebKitEnvironment(WebKitWebContext* context, BrowserFlags flags);
  ~WebKitEnvironment() override;
  WebKitEnvironment(const WebKitEnvironment&) = delete;
  WebKitEnvironment& operator=(const WebKitEnvironment&) = delete;

  // `parent` is a GtkWidget*: a box or other container gets the web view
  // packed to fill it; a window gets it in its child container (the main
  // window's box), or as its child when it has none.
  HRESULT CreateWebView(void* parent, std::shared_ptr<EngineClient> client,
                        std::function<void(HRESULT, std::shared_ptr<WebView>)> completed) override;
  HRESULT get_BrowserVersionString(std::string* version) override;

  WebKitWebContext* context() const { return context_; }
  const BrowserFlags& flags() const { return flags_; }

 private:
  WebKitWebContext* context_;
  BrowserFlags flags_;
};

// "WebKitGTK 2.x.y", from the library in use.
std::string WebKitVersionString();

// Runs `task` later from the GLib main loop, guarded against exceptions.
void PostToMainLoop(std::function<void()> task);

}  // namespace lumo::port
