// Fakes for the bridge's tests: a web message as the engine hands it over, a web view that
// records what the bridge posts and runs, and the two host interfaces. Each records what it was
// asked in public members that the tests read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_host.h"
#include "port/engine.h"

namespace lumo::testing {

using port::HRESULT;

// A message posted by a document at `source`. `as_string` is set when the page posted a string.
class FakeWebMessage : public port::WebMessageReceivedEventArgs {
 public:
  static std::shared_ptr<FakeWebMessage> Json(std::string json,
                                              std::string source = "file:///C:/app/index.html") {
    auto message = std::make_shared<FakeWebMessage>();
    message->json = std::move(json);
    message->source = std::move(source);
    return message;
  }

  HRESULT get_Source(std::string* value) override {
    *value = source;
    return source_result;
  }
  HRESULT get_WebMessageAsJson(std::string* value) override {
    *value = json;
    return port::kS_OK;
  }
  HRESULT TryGetWebMessageAsString(std::string* value) override {
    if (!as_string) return port::kE_INVALIDARG;
    *value = *as_string;
    return port::kS_OK;
  }

  std::string source;
  HRESULT source_result = port::kS_OK;
  std::string json;
  std::optional<std::string> as_string;
};

// Records posted messages and executed scripts; every other entry answers E_NOTIMPL.
class FakeWebView : public port::WebView {
 public:
  HRESULT PostWebMessageAsJson(const std::string& json) override {
    posted.push_back(json);
    return port::kS_OK;
  }
  HRESULT ExecuteScript(const std::string& script,
                        std::function<void(HRESULT, const std::string&)>) override {
    scripts.push_back(script);
    return port::kS_OK;
  }

  std::vector<std::string> posted;
  std::vector<std::string> scripts;

  HRESULT get_Settings(std::shared_ptr<port::WebViewSettings>*) override { return kNo; }
  HRESULT get_Source(std::string*) override { return kNo; }
  HRESULT Navigate(const std::string&) override { return kNo; }
  HRESULT NavigateToString(const std::string&) override { return kNo; }
  HRESULT GoBack() override { return kNo; }
  HRESULT GoForward() override { return kNo; }
  HRESULT Reload() override { return kNo; }
  HRESULT Stop() override { return kNo; }
  HRESULT CapturePreview(port::PreviewImageFormat, const std::string&,
                         std::function<void(HRESULT)>) override {
    return kNo;
  }
  HRESULT get_BrowserProcessId(uint32_t*) override { return kNo; }
  HRESULT get_CanGoBack(bool*) override { return kNo; }
  HRESULT get_CanGoForward(bool*) override { return kNo; }
  HRESULT get_DocumentTitle(std::string*) override { return kNo; }
  HRESULT get_ContainsFullScreenElement(bool*) override { return kNo; }
  HRESULT AddWebResourceRequestedFilter(const std::string&, port::ResourceContext) override {
    return kNo;
  }
  HRESULT RemoveWebResourceRequestedFilter(const std::string&, port::ResourceContext) override {
    return kNo;
  }
  HRESULT AddScriptToExecuteOnDocumentCreated(const std::string&) override { return kNo; }
  HRESULT GetDevToolsProtocolEventReceiver(
      const std::string&, std::shared_ptr<port::DevToolsProtocolEventReceiver>*) override {
    return kNo;
  }
  template <typename Args>
  using Handler = port::EventHandler<Args>;
  using Token = port::EventToken;
  HRESULT add_NavigationStarting(Handler<port::NavigationStartingEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_NavigationStarting(Token) override { return kNo; }
  HRESULT add_NavigationCompleted(Handler<port::NavigationCompletedEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_NavigationCompleted(Token) override { return kNo; }
  HRESULT add_SourceChanged(Handler<port::SourceChangedEventArgs>, Token*) override { return kNo; }
  HRESULT remove_SourceChanged(Token) override { return kNo; }
  HRESULT add_HistoryChanged(port::NotifyHandler, Token*) override { return kNo; }
  HRESULT remove_HistoryChanged(Token) override { return kNo; }
  HRESULT add_ContentLoading(Handler<port::ContentLoadingEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_ContentLoading(Token) override { return kNo; }
  HRESULT add_DocumentTitleChanged(port::NotifyHandler, Token*) override { return kNo; }
  HRESULT remove_DocumentTitleChanged(Token) override { return kNo; }
  HRESULT add_NewWindowRequested(Handler<port::NewWindowRequestedEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_NewWindowRequested(Token) override { return kNo; }
  HRESULT add_FrameNavigationStarting(Handler<port::NavigationStartingEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_FrameNavigationStarting(Token) override { return kNo; }
  HRESULT add_FrameNavigationCompleted(Handler<port::NavigationCompletedEventArgs>,
                                       Token*) override {
    return kNo;
  }
  HRESULT remove_FrameNavigationCompleted(Token) override { return kNo; }
  HRESULT add_WebResourceRequested(Handler<port::WebResourceRequestedEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_WebResourceRequested(Token) override { return kNo; }
  HRESULT add_ScriptDialogOpening(Handler<port::ScriptDialogOpeningEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_ScriptDialogOpening(Token) override { return kNo; }
  HRESULT add_PermissionRequested(Handler<port::PermissionRequestedEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_PermissionRequested(Token) override { return kNo; }
  HRESULT add_ProcessFailed(Handler<port::ProcessFailedEventArgs>, Token*) override { return kNo; }
  HRESULT remove_ProcessFailed(Token) override { return kNo; }
  HRESULT add_WebMessageReceived(Handler<port::WebMessageReceivedEventArgs>, Token*) override {
    return kNo;
  }
  HRESULT remove_WebMessageReceived(Token) override { return kNo; }
  HRESULT add_ContainsFullScreenElementChanged(port::NotifyHandler, Token*) override { return kNo; }
  HRESULT remove_ContainsFullScreenElementChanged(Token) override { return kNo; }
  HRESULT add_WindowCloseRequested(port::NotifyHandler, Token*) override { return kNo; }
  HRESULT remove_WindowCloseRequested(Token) override { return kNo; }

 private:
  static constexpr HRESULT kNo = port::kE_NOTIMPL;
};

class FakeBrowserForm : public BridgeBrowserForm {
 public:
  std::shared_ptr<port::WebView> WebView() override { return web_view; }
  double ZoomFactor() const override { return zoom; }
  void SetZoomFactor(double factor) override { zoom = factor; }
  void FocusBrowser() override { ++focus_requests; }
  std::string AppDirPath() const override { return app_dir; }

  std::shared_ptr<FakeWebView> web_view = std::make_shared<FakeWebView>();
  double zoom = 1;
  int focus_requests = 0;
  std::string app_dir = "/app/";
};

class FakeMainForm : public BridgeMainForm {
 public:
  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& value) override { caption = value; }
  bool StaysOnTop() const override { return on_top; }
  void SetStaysOnTop(bool value) override { on_top = value; }
  port::WindowState State() const override { return state; }
  void SetState(port::WindowState value) override { state = value; }
  port::BorderStyle Border() const override { return border; }
  void SetBorder(port::BorderStyle value) override { border = value; }
  WindowBounds Bounds() const override { return bounds; }
  void SetBounds(const WindowBounds& value) override { bounds = value; }
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  void BringToFront() override { ++raises; }
  port::NativeWindow* NativeWindow() override { return nullptr; }

  std::string caption = "Example";
  bool on_top = false;
  port::WindowState state = port::WindowState::kNormal;
  port::BorderStyle border = port::BorderStyle::kSizeable;
  WindowBounds bounds{50, 40, 800, 600};
  bool visible = true;
  int raises = 0;
};

}  // namespace lumo::testing
