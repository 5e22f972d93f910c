#include "page/page_form.h"

#include <cstdio>

#include "bridge/bridge_protocol.h"
#include "bridge/dev_reports.h"
#include "bridge/page_script.h"
#include "page/page_form_logic.h"

namespace lumo {

PageForm::PageForm(port::Platform& platform, port::NativeWindow& window)
    : platform_(platform), window_(window) {
  app_dir_path_ = ExecutableFolderOf(platform.ExecutablePath());
  edge_browser_ = std::make_unique<BrowserControl>(
      *platform.Engine(),
      [&platform](std::function<void()> task) { platform.PostTask(std::move(task)); });
  BrowserControl& browser = *edge_browser_;
  browser.OnCreateWebViewCompleted = [this](port::HRESULT result) {
    EdgeBrowserCreateWebViewCompleted(result);
  };
  browser.OnWebResourceRequested = [this](WebResourceRequestedArgs& args) {
    EdgeBrowserWebResourceRequested(args);
  };
  browser.OnNavigationCompleted = [this](bool is_success, int32_t status) {
    EdgeBrowserNavigationCompleted(is_success, status);
  };
  browser.OnNewWindowRequested = [this](NewWindowRequestedArgs& args) {
    EdgeBrowserNewWindowRequested(args);
  };
  browser.OnWebMessageReceived = [this](WebMessageReceivedArgs& args) {
    EdgeBrowserWebMessageReceived(args);
  };
  browser.OnPermissionRequested = [this](PermissionRequestedArgs& args) {
    EdgeBrowserPermissionRequested(args);
  };
  browser.OnProcessFailed = [this](port::ProcessFailedKind kind) {
    EdgeBrowserProcessFailed(kind);
  };
}

PageForm::~PageForm() = default;

void PageForm::Show() {
  window_.ShowProgressBar(true);
  // The page's files are deciphered while the engine starts, which leaves the processor idle
  // in this process; in dev mode they come from the project's folder instead.
  if (handle_requests_ && exe_zip_ && exe_zip_->IsOpen() && !app_dir_name_.empty() &&
      dev_app_folder_.empty() && !prefetch_) {
    prefetch_ = std::make_shared<EntryPrefetch>(*exe_zip_, app_dir_name_ + "/",
                                                EntryPrefetch::Budget{});
  }
  edge_browser_->SetParentWindow(window_.NativeHandle());
}

std::shared_ptr<port::WebView> PageForm::WebView() { return edge_browser_->DefaultInterface(); }

double PageForm::ZoomFactor() const { return edge_browser_->ZoomFactor(); }

void PageForm::SetZoomFactor(double factor) { edge_browser_->SetZoomFactor(factor); }

void PageForm::FocusBrowser() { edge_browser_->SetFocus(); }

void PageForm::EdgeBrowserCreateWebViewCompleted(port::HRESULT result) {
  if (!port::Succeeded(result)) {
    window_.ShowProgressBar(false);
    if (on_create_failed_) on_create_failed_(result);
    return;
  }
  InjectScripts();
  if (std::shared_ptr<port::WebViewSettings> settings = edge_browser_->SettingsInterface()) {
    ApplyBrowserSettings(*settings,
                         PageBrowserSettings(allow_zoom_, allow_debug_, allow_context_menu_));
  }
  edge_browser_->AddWebResourceRequestedFilter(kResourceFilterUri, kResourceFilterContext);
  const std::string page = !recover_url_.empty() ? recover_url_ : start_page_url_;
  recover_url_.clear();
  if (!page.empty()) edge_browser_->Navigate(page);
  // The page has the keyboard focus from the start: keys typed at once reach it.
  edge_browser_->SetFocus();
}

void PageForm::InjectScripts() {
  std::shared_ptr<port::WebView> web_view = edge_browser_->DefaultInterface();
  if (!web_view) return;
  PageScriptSources sources;
  sources.with_external = with_external_;
  sources.bridge_script = LumoBridgeScript();
  sources.is_runtime = is_runtime_;
  sources.webview_javascript = webview_javascript_;
  if (!dev_app_folder_.empty()) {
    sources.dev_reporter = DevReporterScript();
    sources.dev_origin = dev_origin_;
  }
  web_view->AddScriptToExecuteOnDocumentCreated(JoinPageScripts(sources));
}

void PageForm::EdgeBrowserWebResourceRequested(WebResourceRequestedArgs& args) {
  if (!handle_requests_) return;
  if (!args.ArgsInterface()) return;
  if (!server_) {
    auto server = std::make_shared<RequestServer>(exe_zip_, app_dir_name_, app_dir_path_,
                                                  kNativePathRules, dev_app_folder_);
    server->SetPrefetch(prefetch_);
    server_ = std::move(server);
    request_workers_ = std::make_unique<WorkerPool>(WorkerPool::ThreadsForCores(4));
  }
  std::shared_ptr<WebResourceRequestedEventArgs> request = args.ArgsInterface();
  const std::optional<std::string> uri = WebResourceRequestUri(*request);
  if (!uri || !FileRequestUri(*uri)) return;  // not a file: the engine's own business

  // An entry read ahead is answered at once, without a trip through a worker.
  if (std::optional<ServeResult> ready = server_->ServeIfReady(*uri)) {
    PutServedResponse(std::move(*ready), *request);
    return;
  }

  // The files are read and deciphered on a worker while the engine waits on a deferral, so the
  // user-interface thread goes on relaying the page's other requests and messages.
  std::shared_ptr<Deferral> deferral;
  if (!port::Succeeded(request->GetDeferral(&deferral)) || !deferral) {
    PutServedResponse(server_->Serve(*uri), *request);
    return;
  }
  // Only the worker touches `server`; the request and its deferral stay in `answer`, which
  // runs on the user-interface thread (and, dropped with the pool, is destroyed there too).
  auto answer = [request, deferral, dev = !dev_app_folder_.empty(),
                 uri = *uri](ServeResult served) {
    // In dev mode a request that finds nothing is the developer's to know about.
    if (dev && served.outcome == ServeOutcome::kNotFound) {
      std::fprintf(stderr, "lumo dev: request failed: %s (no such file in the app folder)\n",
                   uri.c_str());
    } else if (dev && served.outcome == ServeOutcome::kUnreadable) {
      std::fprintf(stderr, "lumo dev: request failed: %s (%s)\n", uri.c_str(),
                   served.error.c_str());
    }
    PutServedResponse(std::move(served), *request);
    deferral->Complete();
  };
  request_workers_->Submit(
      [server = server_, uri = *uri, &platform = platform_, answer = std::move(answer)]() mutable {
        ServeResult served = server->Serve(uri);
        platform.PostTask([answer = std::move(answer), served = std::move(served)]() mutable {
          answer(std::move(served));
        });
      });
}

void PageForm::EdgeBrowserNavigationCompleted(bool is_success, int32_t) {
  window_.ShowProgressBar(false);
  // What the first page did not ask for is not kept: later requests read their entries.
  if (prefetch_) {
    prefetch_->Drop();
    prefetch_.reset();
  }
  if (!is_success) return;
  page_gone_ = false;
  shown_url_ = edge_browser_->LocationURL();
}

bool PageForm::AppPageCanAnswer() {
  if (page_gone_ || !edge_browser_->WebViewCreated()) return false;
  const std::string url = edge_browser_->LocationURL();
  return IsAppOrigin(url) || IsSameOrigin(url, dev_origin_);
}

void PageForm::ReloadPage() {
  if (!edge_browser_->WebViewCreated()) return;
  edge_browser_->Refresh();
}

void PageForm::EdgeBrowserNewWindowRequested(NewWindowRequestedArgs& args) {
  if (!is_runtime_ || !args.ArgsInterface()) return;
  std::string uri;
  if (!port::Succeeded(args.ArgsInterface()->get_Uri(&uri)) || !OpensInNewProcess(uri)) return;
  args.ArgsInterface()->put_Handled(true);
  port::ProcessSpec request;
  request.program = platform_.ExecutablePath();
  request.arguments = NewWindowArguments(runtime_app_id_, uri);
  // The child inherits this process's environment; the variables meant for it are there only
  // while it starts.
  const Environment environment = child_environment_ ? child_environment_(uri) : Environment{};
  for (const auto& [name, value] : environment) platform_.SetEnv(name, value);
  port::ProcessResult result;
  Status st = platform_.StartProcess(request, &result);
  for (const auto& [name, value] : environment) platform_.UnsetEnv(name);
  if (!st.ok()) std::fprintf(stderr, "lumo: cannot open a new window: %s\n", st.message().c_str());
}

void PageForm::EdgeBrowserWebMessageReceived(WebMessageReceivedArgs& args) {
  // Only a host that embeds the form outside the runtime listens here; in the
  // runtime the bridge takes the control's web messages.
  if (is_runtime_ || !args.ArgsInterface()) return;
  std::string text;
  if (port::Succeeded(args.ArgsInterface()->TryGetWebMessageAsString(&text)) &&
      text == kBrowserClickedMessage) {
    window_.Show();
    edge_browser_->SetFocus();
  }
}

void PageForm::EdgeBrowserPermissionRequested(PermissionRequestedArgs& args) {
  if (args.ArgsInterface()) AnswerPermissionRequest(*args.ArgsInterface());
}

void PageForm::EdgeBrowserProcessFailed(port::ProcessFailedKind kind) {
  const PageRecoveryAction action = recovery_.OnProcessFailed(kind, PageRecovery::Clock::now());
  if (action == PageRecoveryAction::kNone) return;
  page_gone_ = true;
  if (action == PageRecoveryAction::kAsk) {
    if (on_page_failed_again_) on_page_failed_again_();
    return;
  }
  Recover(action);
}

void PageForm::RetryPage() { Recover(recovery_.Retry(PageRecovery::Clock::now())); }

void PageForm::Recover(PageRecoveryAction action) {
  const std::string page = !shown_url_.empty() ? shown_url_ : start_page_url_;
  std::fprintf(stderr, "lumo: the page's web process ended; loading %s again\n", page.c_str());
  window_.ShowProgressBar(true);
  if (action == PageRecoveryAction::kRecreate) {
    recover_url_ = page;
    edge_browser_->ReinitializeWebView();
  } else if (!page.empty()) {
    edge_browser_->Navigate(page);
  }
}

}  // namespace lumo
