// Fakes for the bridge's tests: a web message as the control hands it over, a web view that
// records what the bridge posts and runs, and the two host interfaces. Each records what it was
// asked in public members that the tests read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_host.h"
#include "browser/browser_events.h"
#include "port/engine.h"

namespace lumo::testing {

using port::HRESULT;

// A message posted by a document at `source`, as the control hands it to the bridge;
// `as_string` is given when the page posted a string. It comes from inside the engine's
// callback, as on WebView2; AfterEnginesCallback makes one as the gtk port reports it.
struct FakeWebMessage {
  static std::shared_ptr<WebMessageReceivedEventArgs> Json(
      std::string json, std::string source = "file:///C:/app/index.html",
      std::optional<std::string> as_string = std::nullopt, bool inside_engine_callback = true) {
    port::WebMessage message;
    message.source = std::move(source);
    message.inside_engine_callback = inside_engine_callback;
    message.json = [json = std::move(json)](std::string* value) {
      *value = json;
      return port::kS_OK;
    };
    message.text = [as_string = std::move(as_string)](std::string* value) {
      if (!as_string) return port::kE_INVALIDARG;
      *value = *as_string;
      return port::kS_OK;
    };
    return std::make_shared<WebMessageReceivedEventArgs>(std::move(message));
  }
  static std::shared_ptr<WebMessageReceivedEventArgs> AfterEnginesCallback(std::string json) {
    return Json(std::move(json), "file:///C:/app/index.html", std::nullopt, false);
  }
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
  HRESULT put_Bounds(const port::Rect&) override { return kNo; }
  HRESULT put_IsVisible(bool) override { return kNo; }
  HRESULT get_ZoomFactor(double*) override { return kNo; }
  HRESULT put_ZoomFactor(double) override { return kNo; }
  HRESULT MoveFocus(port::MoveFocusReason) override { return kNo; }
  HRESULT Close() override { return kNo; }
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
  HRESULT SubscribeToDevToolsProtocolEvent(const std::string&) override { return kNo; }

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
