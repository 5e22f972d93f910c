// PageForm: the page form. It owns the browser control, fills the main
// window's client area with it and gives the packaged web application its
// environment: when the browser is ready it registers the document script
// (bridge script, drag-and-drop guards, the application's extra script),
// applies the browser settings, asks to see every resource request and
// navigates to the start page; then it answers every file:/// request from
// the archive, beside the executable or from disk, opens file: links that ask
// for a new window in a new process, grants permissions to its own pages only,
// and shows a thin progress bar until the first navigation completes.
//
// When the web view cannot be created, or its process dies again soon after a
// recovery, the form tells its owner through a hook; a process that dies is
// otherwise recovered at once, on the page that was shown.
//
// The form borrows the platform, its window and the archive. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_reader.h"
#include "bridge/bridge_host.h"
#include "browser/browser_control.h"
#include "page/entry_prefetch.h"
#include "page/page_form_logic.h"
#include "page/request_server.h"
#include "port/port.h"
#include "util/worker_pool.h"

namespace lumo {

class PageForm : public BridgeBrowserForm {
 public:
  // Creates the browser control and wires its events; nothing starts until Show.
  PageForm(port::Platform& platform, port::NativeWindow& window);
  ~PageForm() override;

  // Makes the window the control's parent, which starts creating the browser.
  void Show();

  BrowserControl& EdgeBrowser() { return *edge_browser_; }

  ZipArchive* ExeZip() const { return exe_zip_; }
  void SetExeZip(ZipArchive* exe_zip) { exe_zip_ = exe_zip; }
  bool IsRuntime() const { return is_runtime_; }
  void SetIsRuntime(bool value) { is_runtime_ = value; }
  const std::string& RuntimeAppID() const { return runtime_app_id_; }
  void SetRuntimeAppID(std::string value) { runtime_app_id_ = std::move(value); }
  // Variables set in the environment of a child window's process (only there) when the form
  // starts one for `uri`.
  using Environment = std::vector<std::pair<std::string, std::string>>;
  void SetChildEnvironment(std::function<Environment(const std::string& uri)> make) {
    child_environment_ = std::move(make);
  }
  bool WithExternal() const { return with_external_; }
  void SetWithExternal(bool value) { with_external_ = value; }
  const std::string& AppDirName() const { return app_dir_name_; }
  void SetAppDirName(std::string value) { app_dir_name_ = std::move(value); }
  std::string AppDirPath() const override { return app_dir_path_; }
  void SetAppDirPath(std::string value) { app_dir_path_ = std::move(value); }
  bool AllowDebug() const { return allow_debug_; }
  void SetAllowDebug(bool value) { allow_debug_ = value; }
  bool AllowZoom() const { return allow_zoom_; }
  void SetAllowZoom(bool value) { allow_zoom_ = value; }
  bool AllowContextMenu() const { return allow_context_menu_; }
  void SetAllowContextMenu(bool value) { allow_context_menu_ = value; }
  const std::string& WebviewJavascript() const { return webview_javascript_; }
  void SetWebviewJavascript(std::string value) { webview_javascript_ = std::move(value); }
  const std::string& StartPageURL() const { return start_page_url_; }
  void SetStartPageURL(std::string value) { start_page_url_ = std::move(value); }
  bool HandleRequests() const { return handle_requests_; }
  void SetHandleRequests(bool value) { handle_requests_ = value; }
  // Dev mode (lumo-pack dev): the archive folder's files are served from `app_folder` as they
  // are on disk, the page reports its errors to the terminal, requests that find nothing are
  // printed, and pages of `url_origin` (a dev server's, may be empty) count as the app's own.
  void SetDevMode(std::string app_folder, std::string url_origin) {
    dev_app_folder_ = std::move(app_folder);
    dev_origin_ = std::move(url_origin);
  }
  // Loads the page shown again (dev mode, after the project's files changed).
  void ReloadPage();

  // Whether a page of the application is there to answer a close query: the web view exists,
  // its process is alive, and the document shown is one of the application's own.
  bool AppPageCanAnswer();
  // The web view could not be created; `result` is the engine's error. The busy bar is gone.
  void SetOnCreateFailed(std::function<void(port::HRESULT result)> handler) {
    on_create_failed_ = std::move(handler);
  }
  // The page's process died again soon after a recovery: the owner asks the user, who
  // chooses RetryPage or to close.
  void SetOnPageFailedAgain(std::function<void()> handler) {
    on_page_failed_again_ = std::move(handler);
  }
  // Recovers the page after SetOnPageFailedAgain's question: loads it again.
  void RetryPage();

  // BridgeBrowserForm.
  std::shared_ptr<port::WebView> WebView() override;
  double ZoomFactor() const override;
  void SetZoomFactor(double factor) override;
  void FocusBrowser() override;

 private:
  void EdgeBrowserCreateWebViewCompleted(port::HRESULT result);
  void EdgeBrowserWebResourceRequested(WebResourceRequestedArgs& args);
  void EdgeBrowserNavigationCompleted(bool is_success, int32_t web_error_status);
  void EdgeBrowserNewWindowRequested(NewWindowRequestedArgs& args);
  void EdgeBrowserWebMessageReceived(WebMessageReceivedArgs& args);
  void EdgeBrowserPermissionRequested(PermissionRequestedArgs& args);
  void EdgeBrowserProcessFailed(port::ProcessFailedKind kind);
  void InjectScripts();
  void Recover(PageRecoveryAction action);

  port::Platform& platform_;
  port::NativeWindow& window_;
  std::unique_ptr<BrowserControl> edge_browser_;
  // The archive folder's entries read ahead while the browser starts and the first page loads;
  // made by Show, dropped once that page has loaded. The server shares it.
  std::shared_ptr<EntryPrefetch> prefetch_;
  // Made on the first request, from the properties; shared with the request workers.
  std::shared_ptr<const RequestServer> server_;
  // Reads the page's files off the user-interface thread; made with the server. Declared after
  // it and before nothing the workers use, so it ends (joining them) first.
  std::unique_ptr<WorkerPool> request_workers_;

  ZipArchive* exe_zip_ = nullptr;
  bool is_runtime_ = false;
  std::string runtime_app_id_;
  std::function<Environment(const std::string& uri)> child_environment_;
  bool with_external_ = false;
  std::string app_dir_name_;
  std::string app_dir_path_;
  bool allow_debug_ = false;
  bool allow_zoom_ = false;
  std::string webview_javascript_;
  bool allow_context_menu_ = false;
  std::string start_page_url_;
  bool handle_requests_ = false;
  std::string dev_app_folder_;
  std::string dev_origin_;

  std::function<void(port::HRESULT)> on_create_failed_;
  std::function<void()> on_page_failed_again_;
  PageRecovery recovery_;
  // The page's process died and no page has loaded since.
  bool page_gone_ = false;
  // The address of the page last loaded, which a recovery loads again.
  std::string shown_url_;
  // Set while the web view is built again after its browser process died: the page to load
  // once it is ready, instead of the start page.
  std::string recover_url_;
};

}  // namespace lumo
