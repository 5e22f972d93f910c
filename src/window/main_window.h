// MainWindow: the application's main window. It creates and owns the bridge
// module and the page form, wires them to the browser control, takes its
// caption, size, placement, border, state and stacking order from the
// settings, chooses the start page, and runs the close protocol: a close
// request is refused until the page agrees (the page's onCloseQuery handler
// calls lumo.app.close, which the bridge turns into an allowed close). When no
// page of the application can answer (no web view, its process gone, another
// origin's document shown) the window closes at once; a handler that throws is
// reported by the close query's script as a close request. A web view that
// cannot be created is reported to the user and ends the application with
// status 1; a page that keeps dying lets the user reload it or close.
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_host.h"
#include "bridge/bridge_module.h"
#include "page/page_form.h"
#include "port/port.h"
#include "settings/app_settings.h"
#include "startup/startup.h"

namespace lumo {

class MainWindow : public port::WindowDelegate, public BridgeMainForm {
 public:
  MainWindow(port::Platform& platform, ZipArchive& archive, const LoaderGlobals& globals,
             const AppSettings& settings);
  ~MainWindow() override;

  // The set-up sequence, then shows the window; the page loads once the browser is ready.
  Status FormCreate();

  port::NativeWindow* window() { return window_.get(); }
  PageForm* browser_form() { return browser_form_.get(); }
  BridgeModule* external_module() { return external_module_.get(); }

  // The process's exit status once the message loop has ended: 1 when the web view could not
  // be created, else 0.
  int ExitCode() const { return exit_code_; }

  // A later start of this single-instance application handed over its arguments: the window
  // comes to the front (restored when minimized) and the page's lumo.events.onSecondInstance
  // gets them.
  void LaterStart(const std::vector<std::string>& arguments);

  // WindowDelegate.
  bool OnCloseQuery() override;  // FormCloseQuery
  void OnClosed() override;      // FormClose
  void OnResized(int width, int height) override;
  void OnActivated() override;
  void OnStateChanged(port::WindowState state) override;

  // BridgeMainForm.
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  bool StaysOnTop() const override { return stays_on_top_; }
  void SetStaysOnTop(bool on_top) override;
  port::WindowState State() const override;
  void SetState(port::WindowState state) override;
  port::BorderStyle Border() const override { return border_; }
  void SetBorder(port::BorderStyle border) override;
  WindowBounds Bounds() const override;
  void SetBounds(const WindowBounds& bounds) override;
  void Show() override;
  void Hide() override;
  void BringToFront() override;
  port::NativeWindow* NativeWindow() override { return window_.get(); }

 private:
  void EdgeBrowserDocumentTitleChanged(const std::string& title);
  void BrowserExternalModuleAppCloseRequest();
  void WebViewCreateFailed(port::HRESULT result);
  void PageFailedAgain();
  void ApplyGeometryAndStyle();
  std::string ChooseStartPage() const;
  // Dev mode: the page form and the bridge read the project's folder, the page reloads when
  // its files change, and Ctrl+C in the terminal closes the window.
  void StartDevMode(PageForm& form);

  port::Platform& platform_;
  ZipArchive& archive_;
  const LoaderGlobals& globals_;
  const AppSettings& settings_;
  std::unique_ptr<port::NativeWindow> window_;
  std::unique_ptr<BridgeModule> external_module_;
  std::unique_ptr<PageForm> browser_form_;
  std::unique_ptr<port::FolderWatch> dev_watch_;  // dev mode without a dev server
  bool can_close_ = false;  // set once the page agrees to close, never reset
  int exit_code_ = 0;
  bool stays_on_top_ = false;
  port::BorderStyle border_ = port::BorderStyle::kSizeable;
  WindowBounds bounds_;
};

}  // namespace lumo
