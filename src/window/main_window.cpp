#include "window/main_window.h"

#include <cstdio>

#include "startup/child_proof.h"
#include "startup/localized_messages.h"
#include "util/stream.h"

namespace lumo {

MainWindow::MainWindow(port::Platform& platform, ZipArchive& archive, const LoaderGlobals& globals,
                       const AppSettings& settings)
    : platform_(platform), archive_(archive), globals_(globals), settings_(settings) {}

MainWindow::~MainWindow() {
  if (globals_.dev) platform_.SetOnInterrupt(nullptr);
  dev_watch_.reset();
  // The module goes first: it must not reach a page form that is already gone.
  external_module_.reset();
  browser_form_.reset();
}

Status MainWindow::FormCreate() {
  can_close_ = false;
  window_ = platform_.CreateMainWindow(this);
  if (!window_) return Status::NotSupported(platform_.Name() + ": cannot create a window");

  external_module_ = std::make_unique<BridgeModule>(platform_);
  external_module_->SetExeZip(&archive_);
  browser_form_ = std::make_unique<PageForm>(platform_, *window_);

  PageForm& form = *browser_form_;
  form.SetExeZip(&archive_);
  form.SetIsRuntime(true);
  form.SetAppDirName(globals_.app_dir_name);
  form.SetHandleRequests(true);
  form.SetRuntimeAppID(globals_.app_id);
  // The child windows this application starts skip the password prompt it passed, by a proof
  // that only this process can make.
  if (const std::string password = settings_.Read(app_keys::kPassword); !password.empty()) {
    form.SetChildEnvironment([password, app_id = globals_.app_id](const std::string& uri) {
      return PageForm::Environment{
          {kChildProofVariable, MakeChildProof(password, app_id, uri, UnixSecondsNow())}};
    });
  }
  form.SetOnCreateFailed([this](port::HRESULT result) { WebViewCreateFailed(result); });
  form.SetOnPageFailedAgain([this] { PageFailedAgain(); });
  form.SetWithExternal(true);
  form.SetAllowDebug(settings_.Read(app_keys::kAllowDebug));
  form.SetAllowZoom(settings_.Read(app_keys::kAllowZoom));
  form.SetAllowContextMenu(settings_.Read(app_keys::kAllowContextMenu));
  if (globals_.dev) StartDevMode(form);

  // In the runtime every web message goes to the bridge.
  BrowserControl& browser = form.EdgeBrowser();
  browser.OnWebMessageReceived = [this](WebMessageReceivedArgs& args) {
    if (external_module_) external_module_->EdgeBrowserWebMessageReceived(args.ArgsInterface());
  };
  browser.OnDocumentTitleChanged = [this](const std::string& title) {
    EdgeBrowserDocumentTitleChanged(title);
  };
  // Keys pressed in the page are the window's shortcuts first (its menu bar's access keys).
  browser.IsShortcut = [this](port::KeyEventKind kind, uint32_t key, int32_t key_data) {
    return window_ && window_->RunShortcut(kind, key, key_data);
  };

  external_module_->SetMainForm(this);
  external_module_->SetBrowserForm(&form);
  external_module_->SetProjectINI(&settings_);
  external_module_->SetOnAppCloseRequest([this] { BrowserExternalModuleAppCloseRequest(); });

  // An absent entry writes nothing: no extra script.
  MemoryStream script;
  archive_.ExtractToStream("lumo-webviewjs", script);
  form.SetWebviewJavascript(script.ToString());

  window_->SetTitle(globals_.app_name);
  ApplyGeometryAndStyle();
  form.SetStartPageURL(ChooseStartPage());

  window_->Show();
  form.Show();
  return Status::Ok();
}

void MainWindow::ApplyGeometryAndStyle() {
  port::WindowGeometry geometry;
  geometry.top = settings_.Read(app_keys::kTop);
  geometry.left = settings_.Read(app_keys::kLeft);
  geometry.width = settings_.Read(app_keys::kWidth);
  geometry.height = settings_.Read(app_keys::kHeight);
  geometry.max_width = settings_.Read(app_keys::kMaxWidth);
  geometry.max_height = settings_.Read(app_keys::kMaxHeight);
  geometry.min_width = settings_.Read(app_keys::kMinWidth);
  geometry.min_height = settings_.Read(app_keys::kMinHeight);
  // The first placement follows the mode: centred, or chosen by the system.
  geometry.centered = settings_.Read(app_keys::kWindowPosition) == 0;
  window_->SetGeometry(geometry);
  bounds_ = {geometry.left, geometry.top, geometry.width, geometry.height};

  if (settings_.Read(app_keys::kWindowStyle) == 1) {
    SetBorder(port::BorderStyle::kNone);
    window_->SetState(port::WindowState::kFullScreen);
    external_module_->SetInFullscreen(true);
  } else {
    const int border = settings_.Read(app_keys::kWindowBorder);
    // Values outside the six border styles keep the default, sizeable.
    if (border >= 0 && border <= 5) SetBorder(static_cast<port::BorderStyle>(border));
    const int state = settings_.Read(app_keys::kWindowState);
    if (state == 0) window_->SetState(port::WindowState::kNormal);
    if (state == 1) window_->SetState(port::WindowState::kMaximized);
  }
  if (settings_.Read(app_keys::kWindowOrder) == 1) SetStaysOnTop(true);
}

void MainWindow::StartDevMode(PageForm& form) {
  const DevProject& dev = *globals_.dev;
  form.SetDevMode(dev.app_folder, dev.url_origin);
  form.SetAllowDebug(true);
  form.SetAllowContextMenu(true);
  external_module_->SetDevMode(dev.app_folder, dev.url_origin);
  // A dev server reloads its own pages; the app's own files are watched here.
  if (dev.url.empty()) {
    const Status watching = platform_.WatchFolder(
        dev.app_folder,
        [this] {
          std::fprintf(stderr, "lumo dev: files changed, reloading the page\n");
          if (browser_form_) browser_form_->ReloadPage();
        },
        &dev_watch_);
    if (!watching.ok()) {
      std::fprintf(stderr, "lumo dev: the page will not reload by itself: %s\n",
                   watching.message().c_str());
    }
  }
  platform_.SetOnInterrupt([this] {
    std::fprintf(stderr, "lumo dev: interrupted, closing the window\n");
    BrowserExternalModuleAppCloseRequest();
  });
}

std::string MainWindow::ChooseStartPage() const {
  const std::vector<std::string> args = platform_.CommandLineArguments();
  if (args.size() == 2 && args[0] == globals_.app_id) return args[1];
  if (globals_.dev && !globals_.dev->url.empty()) return globals_.dev->url;
  return "file:///" + globals_.app_index_html;
}

bool MainWindow::OnCloseQuery() {
  // Nobody can answer the page's close query: the user must never be left with a window that
  // does not close.
  if (!browser_form_ || !browser_form_->AppPageCanAnswer()) return true;
  const bool can_close = can_close_;
  // Asked on every close query, the granted one included; the page answers later.
  if (browser_form_) browser_form_->EdgeBrowser().ExecuteScript(std::string(kCloseQueryScript));
  return can_close;
}

void MainWindow::OnClosed() {
  // The close may come from inside the bridge's own dispatch: release the
  // module and the page form once that call has returned.
  platform_.PostTask([this] {
    dev_watch_.reset();
    external_module_.reset();
    browser_form_.reset();
    platform_.QuitMessageLoop();
  });
}

void MainWindow::OnResized(int width, int height) {
  if (browser_form_) browser_form_->EdgeBrowser().Resize(width, height);
}

void MainWindow::OnActivated() {
  if (browser_form_) browser_form_->FocusBrowser();
}

void MainWindow::OnStateChanged(port::WindowState state) {
  // A minimized window's page stops rendering, and starts again when the window comes back.
  if (browser_form_) {
    browser_form_->EdgeBrowser().SetMinimized(state == port::WindowState::kMinimized);
  }
}

void MainWindow::EdgeBrowserDocumentTitleChanged(const std::string& title) {
  if (settings_.Read(app_keys::kDynamicAppTitle)) window_->SetTitle(title);
}

void MainWindow::BrowserExternalModuleAppCloseRequest() {
  can_close_ = true;
  if (window_) window_->RequestClose();
}

void MainWindow::WebViewCreateFailed(port::HRESULT result) {
  exit_code_ = 1;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  std::fprintf(stderr, "lumo: the web view cannot be created (error %s)\n", code);
  // Shown from the loop, not from inside the engine's report; the window closes after it.
  platform_.PostTask([this, code = std::string(code)] {
    ShowLocalizedError(platform_, kMsgWebViewFailed, code);
    if (window_) window_->RequestClose();
  });
}

void MainWindow::PageFailedAgain() {
  platform_.PostTask([this] {
    const port::ModalResult answer = ShowMessageDialog(
        platform_, GetLocalizedMessage(platform_, kMsgPageFailedAgain),
        port::DialogType::kConfirmation, {port::DialogButton::kYes, port::DialogButton::kNo},
        GetLocalizedMessage(platform_, kMsgConfirmCaption),
        {GetLocalizedMessage(platform_, kMsgReloadButton),
         GetLocalizedMessage(platform_, kMsgCloseButton)});
    if (answer == port::kMrYes) {
      if (browser_form_) browser_form_->RetryPage();
    } else if (window_) {
      window_->RequestClose();  // no page can answer: the window closes at once
    }
  });
}

std::string MainWindow::Caption() const { return window_ ? window_->Title() : std::string(); }

void MainWindow::SetCaption(const std::string& caption) {
  if (window_) window_->SetTitle(caption);
}

void MainWindow::SetStaysOnTop(bool on_top) {
  stays_on_top_ = on_top;
  if (window_) window_->SetStayOnTop(on_top);
}

port::WindowState MainWindow::State() const {
  return window_ ? window_->State() : port::WindowState::kNormal;
}

void MainWindow::SetState(port::WindowState state) {
  if (window_) window_->SetState(state);
  // The window reports only the changes the user makes; this one is ours.
  OnStateChanged(window_ ? window_->State() : state);
}

void MainWindow::SetBorder(port::BorderStyle border) {
  border_ = border;
  if (window_) window_->SetBorderStyle(border);
}

WindowBounds MainWindow::Bounds() const {
  WindowBounds bounds = bounds_;
  if (window_) {
    window_->GetPosition(&bounds.left, &bounds.top);
    window_->GetSize(&bounds.width, &bounds.height);
  }
  return bounds;
}

void MainWindow::SetBounds(const WindowBounds& bounds) {
  bounds_ = bounds;
  if (!window_) return;
  port::WindowGeometry geometry;
  geometry.left = bounds.left;
  geometry.top = bounds.top;
  geometry.width = bounds.width;
  geometry.height = bounds.height;
  geometry.max_width = settings_.Read(app_keys::kMaxWidth);
  geometry.max_height = settings_.Read(app_keys::kMaxHeight);
  geometry.min_width = settings_.Read(app_keys::kMinWidth);
  geometry.min_height = settings_.Read(app_keys::kMinHeight);
  geometry.centered = false;
  window_->SetGeometry(geometry);
}

void MainWindow::Show() {
  if (window_) window_->Show();
}

void MainWindow::Hide() {
  if (window_) window_->Hide();
}

void MainWindow::BringToFront() {
  if (window_) window_->Present();
}

void MainWindow::LaterStart(const std::vector<std::string>& arguments) {
  if (window_ && window_->State() == port::WindowState::kMinimized) {
    SetState(port::WindowState::kNormal);
  }
  BringToFront();
  if (external_module_) external_module_->SecondInstance(arguments);
}

}  // namespace lumo
