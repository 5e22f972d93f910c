// The WebView2 engine: the engine seam (port/engine.h) mapped onto the runtime's COM interfaces
// (webview2_api.h), reached through the loader library that start-up writes into the data
// folder (webview2_loader.h). The runtime's controller and web view are one web view of the
// seam; its events are COM handlers that read the runtime's arguments, report them to the
// client and write the client's answer back.
//
// The factory loads the loader when start-up asks whether the runtime is installed and keeps it
// for the environment creation and the version queries that follow (start-up always asks before
// the main window exists). A load that failed is tried again, with the same path, at the next
// need; without any path the engine answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), as the
// loader does without a runtime. Every object made from the library keeps the library loaded.
//
// Completions and events come from the runtime on the thread that created the environment (the
// user-interface thread, which runs the message loop); the engine adds no thread hops or checks:
// a call on a closed web view answers the runtime's HRESULT, and reports no longer reach the
// client.
#include "port/win32/webview2_adapters.h"
#include "port/win32/webview2_loader.h"

#include <shlwapi.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/os/win32_text.h"
#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

namespace {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no loader library to ask.
constexpr port::HRESULT kNoLoader = static_cast<port::HRESULT>(0x80070002);

using Loader = std::shared_ptr<const WebView2Loader>;

std::wstring Wide(const std::string& text) { return os::Widen(text); }

class ComSettings final : public WebViewSettings {
 public:
  ComSettings(ComPtr<ICoreWebView2Settings> settings, Loader loader)
      : settings_(std::move(settings)), loader_(std::move(loader)) {}

  port::HRESULT Get(Setting setting, bool* value) override {
    return GetBool(value, [&](BOOL* v) -> ::HRESULT {
      switch (setting) {
        case Setting::kScript:
          return settings_->get_IsScriptEnabled(v);
        case Setting::kWebMessage:
          return settings_->get_IsWebMessageEnabled(v);
        case Setting::kDefaultScriptDialogs:
          return settings_->get_AreDefaultScriptDialogsEnabled(v);
        case Setting::kStatusBar:
          return settings_->get_IsStatusBarEnabled(v);
        case Setting::kDevTools:
          return settings_->get_AreDevToolsEnabled(v);
        case Setting::kDefaultContextMenus:
          return settings_->get_AreDefaultContextMenusEnabled(v);
        case Setting::kZoomControl:
          return settings_->get_IsZoomControlEnabled(v);
        case Setting::kBuiltInErrorPage:
          return settings_->get_IsBuiltInErrorPageEnabled(v);
      }
      return E_INVALIDARG;
    });
  }

  port::HRESULT Put(Setting setting, bool value) override {
    const BOOL v = value ? TRUE : FALSE;
    switch (setting) {
      case Setting::kScript:
        return settings_->put_IsScriptEnabled(v);
      case Setting::kWebMessage:
        return settings_->put_IsWebMessageEnabled(v);
      case Setting::kDefaultScriptDialogs:
        return settings_->put_AreDefaultScriptDialogsEnabled(v);
      case Setting::kStatusBar:
        return settings_->put_IsStatusBarEnabled(v);
      case Setting::kDevTools:
        return settings_->put_AreDevToolsEnabled(v);
      case Setting::kDefaultContextMenus:
        return settings_->put_AreDefaultContextMenusEnabled(v);
      case Setting::kZoomControl:
        return settings_->put_IsZoomControlEnabled(v);
      case Setting::kBuiltInErrorPage:
        return settings_->put_IsBuiltInErrorPageEnabled(v);
    }
    return E_INVALIDARG;
  }

 private:
  ComPtr<ICoreWebView2Settings> settings_;
  Loader loader_;
};

// Where the runtime's handlers report: the client, until the web view closes. The handlers
// hold this, not the web view, so the runtime's references make no cycle with ours.
struct Reporter {
  std::shared_ptr<EngineClient> client;
  EngineClient* open() const { return client.get(); }
};
using ReporterPtr = std::shared_ptr<Reporter>;

// A runtime handler that reports what `report(client, sender, args)` reads while the web view
// is open. Invoke answers E_POINTER for null arguments.
template <typename ComHandler, typename Report>
ComPtr<ComHandler> Reports(const ReporterPtr& reporter, Report report) {
  return MakeCallback<ComHandler>(
      [reporter, report = std::move(report)](auto* sender, auto* args) -> ::HRESULT {
        (void)sender;
        if (!args) return E_POINTER;
        if (EngineClient* client = reporter->open()) report(*client, args);
        return S_OK;
      });
}

// A runtime handler of a notification without arguments of its own.
template <typename ComHandler, typename Report>
ComPtr<ComHandler> Notifies(const ReporterPtr& reporter, Report report) {
  return MakeCallback<ComHandler>(
      [reporter, report = std::move(report)](auto* sender, IUnknown* args) -> ::HRESULT {
        (void)sender;
        (void)args;
        if (EngineClient* client = reporter->open()) report(*client);
        return S_OK;
      });
}

// The runtime's controller and its web view, as one web view of the seam. Its handlers are
// registered once, when it is made, and report to the client until Close; the runtime lets
// them go with the controller.
class ComWebView final : public WebView {
 public:
  ComWebView(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> web_view,
             ComPtr<ICoreWebView2Environment> environment, Loader loader,
             std::shared_ptr<EngineClient> client)
      : controller_(std::move(controller)),
        web_view_(std::move(web_view)),
        environment_(std::move(environment)),
        loader_(std::move(loader)),
        reporter_(std::make_shared<Reporter>(Reporter{std::move(client)})) {}

  // Registers the handlers; the first refusal of the runtime is the answer.
  ::HRESULT Connect();

  port::HRESULT get_Settings(std::shared_ptr<WebViewSettings>* settings) override {
    if (!settings) return E_POINTER;
    ComPtr<ICoreWebView2Settings> com_settings;
    const ::HRESULT hr = web_view_->get_Settings(com_settings.put());
    if (FAILED(hr)) return hr;
    if (!com_settings) return E_UNEXPECTED;
    *settings = std::make_shared<ComSettings>(std::move(com_settings), loader_);
    return hr;
  }
  port::HRESULT put_Bounds(const Rect& bounds) override {
    return controller_->put_Bounds(RECT{bounds.left, bounds.top, bounds.right, bounds.bottom});
  }
  port::HRESULT put_IsVisible(bool visible) override {
    return controller_->put_IsVisible(visible ? TRUE : FALSE);
  }
  port::HRESULT get_ZoomFactor(double* zoom) override {
    if (!zoom) return E_POINTER;
    return controller_->get_ZoomFactor(zoom);
  }
  port::HRESULT put_ZoomFactor(double zoom) override { return controller_->put_ZoomFactor(zoom); }
  port::HRESULT MoveFocus(MoveFocusReason reason) override {
    return controller_->MoveFocus(static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(reason));
  }
  port::HRESULT Close() override {
    reporter_->client.reset();
    return controller_->Close();
  }

  port::HRESULT get_Source(std::string* uri) override {
    return GetString(uri, [&](LPWSTR* text) { return web_view_->get_Source(text); });
  }
  port::HRESULT Navigate(const std::string& uri) override {
    return web_view_->Navigate(Wide(uri).c_str());
  }
  port::HRESULT NavigateToString(const std::string& html) override {
    return web_view_->NavigateToString(Wide(html).c_str());
  }
  port::HRESULT GoBack() override { return web_view_->GoBack(); }
  port::HRESULT GoForward() override { return web_view_->GoForward(); }
  port::HRESULT Reload() override { return web_view_->Reload(); }
  port::HRESULT Stop() override { return web_view_->Stop(); }

  port::HRESULT ExecuteScript(
      const std::string& script,
      std::function<void(port::HRESULT, const std::string&)> completed) override {
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler;
    if (completed) {
      handler = MakeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
          [completed = std::move(completed)](::HRESULT error, LPCWSTR json) -> ::HRESULT {
            completed(error, Utf8(json));
            return S_OK;
          });
    }
    return web_view_->ExecuteScript(Wide(script).c_str(), handler.get());
  }

  // The file is created (or emptied) here; the runtime writes the picture into it, and the
  // stream is let go before the completion runs, so the file is whole when it is read.
  port::HRESULT CapturePreview(PreviewImageFormat format, const std::string& file_path,
                               std::function<void(port::HRESULT)> completed) override {
    ComPtr<IStream> stream;
    ::HRESULT hr =
        SHCreateStreamOnFileW(Wide(file_path).c_str(), STGM_CREATE | STGM_READWRITE, stream.put());
    if (FAILED(hr)) return hr;
    auto handler = MakeCallback<ICoreWebView2CapturePreviewCompletedHandler>(
        [completed = std::move(completed), stream](::HRESULT error) mutable -> ::HRESULT {
          stream.reset();
          if (completed) completed(error);
          return S_OK;
        });
    return web_view_->CapturePreview(static_cast<COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT>(format),
                                     stream.get(), handler.get());
  }

  port::HRESULT get_BrowserProcessId(uint32_t* pid) override {
    if (!pid) return E_POINTER;
    UINT32 value = 0;
    const ::HRESULT hr = web_view_->get_BrowserProcessId(&value);
    if (SUCCEEDED(hr)) *pid = value;
    return hr;
  }
  port::HRESULT get_CanGoBack(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return web_view_->get_CanGoBack(v); });
  }
  port::HRESULT get_CanGoForward(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return web_view_->get_CanGoForward(v); });
  }
  port::HRESULT get_DocumentTitle(std::string* title) override {
    return GetString(title, [&](LPWSTR* text) { return web_view_->get_DocumentTitle(text); });
  }
  port::HRESULT get_ContainsFullScreenElement(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return web_view_->get_ContainsFullScreenElement(v); });
  }
  port::HRESULT AddWebResourceRequestedFilter(const std::string& uri,
                                              ResourceContext context) override {
    return web_view_->AddWebResourceRequestedFilter(
        Wide(uri).c_str(), static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context));
  }
  port::HRESULT RemoveWebResourceRequestedFilter(const std::string& uri,
                                                 ResourceContext context) override {
    return web_view_->RemoveWebResourceRequestedFilter(
        Wide(uri).c_str(), static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context));
  }
  // No completion handler: the script's id is never needed (it is never removed).
  port::HRESULT AddScriptToExecuteOnDocumentCreated(const std::string& script) override {
    return web_view_->AddScriptToExecuteOnDocumentCreated(Wide(script).c_str(), nullptr);
  }
  port::HRESULT PostWebMessageAsJson(const std::string& json) override {
    return web_view_->PostWebMessageAsJson(Wide(json).c_str());
  }
  port::HRESULT SubscribeToDevToolsProtocolEvent(const std::string& event_name) override {
    ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
    ::HRESULT hr =
        web_view_->GetDevToolsProtocolEventReceiver(Wide(event_name).c_str(), receiver.put());
    if (FAILED(hr)) return hr;
    if (!receiver) return E_UNEXPECTED;
    EventRegistrationToken token{0};
    return receiver->add_DevToolsProtocolEventReceived(
        Reports<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
            reporter_,
            [event_name](EngineClient& client,
                         ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
              std::string json;
              GetString(&json, [&](LPWSTR* text) { return args->get_ParameterObjectAsJson(text); });
              client.OnDevToolsProtocolEvent(event_name, json);
            })
            .get(),
        &token);
  }

 private:
  // Answers a request later: the response (made into one of the environment) and then the
  // runtime's deferral, which was taken before the client heard of the request.
  static Responder Answer(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                          ComPtr<ICoreWebView2Deferral> deferral,
                          ComPtr<ICoreWebView2Environment> environment);

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  ComPtr<ICoreWebView2Environment> environment_;
  Loader loader_;
  ReporterPtr reporter_;
};

Responder ComWebView::Answer(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                             ComPtr<ICoreWebView2Deferral> deferral,
                             ComPtr<ICoreWebView2Environment> environment) {
  return [args, deferral, environment](std::optional<ResourceResponse> response) {
    if (response) {
      ComPtr<IStream> stream;
      ComPtr<ICoreWebView2WebResourceResponse> made;
      if (SUCCEEDED(MakeMemoryStream(response->content, &stream))) {
        response->content = {};  // the stream holds its own copy
        environment->CreateWebResourceResponse(stream.get(), response->status_code,
                                               Wide(response->reason_phrase).c_str(),
                                               Wide(response->headers).c_str(), made.put());
      }
      // A response the runtime will not take leaves the request to fail on its own.
      if (made) args->put_Response(made.get());
    }
    if (deferral) deferral->Complete();
  };
}

// The registration calls of one COM object, as callables: add(handler, token).
#define LUMO_ADD(object, method) \
  [&](auto* handler, EventRegistrationToken* token) { return (object)->method(handler, token); }

::HRESULT ComWebView::Connect() {
  const ReporterPtr& r = reporter_;
  ::HRESULT failed = S_OK;
  auto add = [&](auto&& call, auto handler) {
    EventRegistrationToken token{0};
    const ::HRESULT hr = call(handler.get(), &token);
    if (FAILED(hr) && SUCCEEDED(failed)) failed = hr;
  };
  using Client = EngineClient;

  add(LUMO_ADD(web_view_, add_NavigationStarting),
      Reports<ICoreWebView2NavigationStartingEventHandler>(
          r, [](Client& c, ICoreWebView2NavigationStartingEventArgs* args) {
            if (c.OnNavigationStarting(ReadNavigationStart(args))) args->put_Cancel(TRUE);
          }));
  add(LUMO_ADD(web_view_, add_FrameNavigationStarting),
      Reports<ICoreWebView2NavigationStartingEventHandler>(
          r, [](Client& c, ICoreWebView2NavigationStartingEventArgs* args) {
            if (c.OnFrameNavigationStarting(ReadNavigationStart(args))) args->put_Cancel(TRUE);
          }));
  add(LUMO_ADD(web_view_, add_NavigationCompleted),
      Reports<ICoreWebView2NavigationCompletedEventHandler>(
          r, [](Client& c, ICoreWebView2NavigationCompletedEventArgs* args) {
            c.OnNavigationCompleted(ReadNavigationEnd(args));
          }));
  add(LUMO_ADD(web_view_, add_FrameNavigationCompleted),
      Reports<ICoreWebView2NavigationCompletedEventHandler>(
          r, [](Client& c, ICoreWebView2NavigationCompletedEventArgs* args) {
            c.OnFrameNavigationCompleted(ReadNavigationEnd(args));
          }));
  add(LUMO_ADD(web_view_, add_SourceChanged),
      Reports<ICoreWebView2SourceChangedEventHandler>(
          r, [](Client& c, ICoreWebView2SourceChangedEventArgs* args) {
            bool is_new = false;
            GetBool(&is_new, [&](BOOL* v) { return args->get_IsNewDocument(v); });
            c.OnSourceChanged(is_new);
          }));
  add(LUMO_ADD(web_view_, add_HistoryChanged),
      Notifies<ICoreWebView2HistoryChangedEventHandler>(r, [](Client& c) { c.OnHistoryChanged(); }));
  add(LUMO_ADD(web_view_, add_ContentLoading),
      Reports<ICoreWebView2ContentLoadingEventHandler>(
          r, [](Client& c, ICoreWebView2ContentLoadingEventArgs* args) {
            bool error_page = false;
            uint64_t id = 0;
            GetBool(&error_page, [&](BOOL* v) { return args->get_IsErrorPage(v); });
            GetValue<UINT64>(&id, [&](auto* v) { return args->get_NavigationId(v); });
            c.OnContentLoading(error_page, id);
          }));
  add(LUMO_ADD(web_view_, add_DocumentTitleChanged),
      Notifies<ICoreWebView2DocumentTitleChangedEventHandler>(
          r, [](Client& c) { c.OnDocumentTitleChanged(); }));
  add(LUMO_ADD(web_view_, add_NewWindowRequested),
      Reports<ICoreWebView2NewWindowRequestedEventHandler>(
          r, [](Client& c, ICoreWebView2NewWindowRequestedEventArgs* args) {
            NewWindowRequest request;
            GetString(&request.uri, [&](LPWSTR* text) { return args->get_Uri(text); });
            GetBool(&request.is_user_initiated,
                    [&](BOOL* v) { return args->get_IsUserInitiated(v); });
            if (c.OnNewWindowRequested(request)) args->put_Handled(TRUE);
          }));
  add(LUMO_ADD(web_view_, add_WebResourceRequested),
      Reports<ICoreWebView2WebResourceRequestedEventHandler>(
          r, [environment = environment_](Client& c,
                                          ICoreWebView2WebResourceRequestedEventArgs* args) {
            ComPtr<ICoreWebView2WebResourceRequestedEventArgs> kept(args);
            // Taken before the client hears of it, so that it may answer later; completing it
            // at once is allowed too.
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(deferral.put());
            c.OnWebResourceRequested(ReadResourceRequest(kept),
                                     Answer(kept, std::move(deferral), environment));
          }));
  add(LUMO_ADD(web_view_, add_ScriptDialogOpening),
      Reports<ICoreWebView2ScriptDialogOpeningEventHandler>(
          r, [](Client& c, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            const ScriptDialogAnswer answer = c.OnScriptDialogOpening(ReadScriptDialog(args));
            if (!answer.result_text.empty()) args->put_ResultText(Wide(answer.result_text).c_str());
            if (answer.accepted) args->Accept();
          }));
  add(LUMO_ADD(web_view_, add_PermissionRequested),
      Reports<ICoreWebView2PermissionRequestedEventHandler>(
          r, [](Client& c, ICoreWebView2PermissionRequestedEventArgs* args) {
            const PermissionState state = c.OnPermissionRequested(ReadPermissionRequest(args));
            if (state != PermissionState::kDefault) {
              args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(state));
            }
          }));
  add(LUMO_ADD(web_view_, add_ProcessFailed),
      Reports<ICoreWebView2ProcessFailedEventHandler>(
          r, [](Client& c, ICoreWebView2ProcessFailedEventArgs* args) {
            // Kinds added by later runtimes pass through by value.
            ProcessFailedKind kind = ProcessFailedKind::kBrowserProcessExited;
            GetValue<COREWEBVIEW2_PROCESS_FAILED_KIND>(
                &kind, [&](auto* v) { return args->get_ProcessFailedKind(v); });
            c.OnProcessFailed(kind);
          }));
  add(LUMO_ADD(web_view_, add_WebMessageReceived),
      Reports<ICoreWebView2WebMessageReceivedEventHandler>(
          r, [](Client& c, ICoreWebView2WebMessageReceivedEventArgs* args) {
            c.OnWebMessageReceived(
                ReadWebMessage(ComPtr<ICoreWebView2WebMessageReceivedEventArgs>(args)));
          }));
  add(LUMO_ADD(web_view_, add_ContainsFullScreenElementChanged),
      Notifies<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
          r, [](Client& c) { c.OnContainsFullScreenElementChanged(); }));
  add(LUMO_ADD(web_view_, add_WindowCloseRequested),
      Notifies<ICoreWebView2WindowCloseRequestedEventHandler>(
          r, [](Client& c) { c.OnWindowCloseRequested(); }));

  add(LUMO_ADD(controller_, add_ZoomFactorChanged),
      Notifies<ICoreWebView2ZoomFactorChangedEventHandler>(
          r, [](Client& c) { c.OnZoomFactorChanged(); }));
  add(LUMO_ADD(controller_, add_MoveFocusRequested),
      Reports<ICoreWebView2MoveFocusRequestedEventHandler>(
          r, [](Client& c, ICoreWebView2MoveFocusRequestedEventArgs* args) {
            MoveFocusReason reason = MoveFocusReason::kProgrammatic;
            if (FAILED(GetValue<COREWEBVIEW2_MOVE_FOCUS_REASON>(
                    &reason, [&](auto* v) { return args->get_Reason(v); }))) {
              return;
            }
            if (c.OnMoveFocusRequested(reason)) args->put_Handled(TRUE);
          }));
  add(LUMO_ADD(controller_, add_GotFocus),
      Notifies<ICoreWebView2FocusChangedEventHandler>(r, [](Client& c) { c.OnFocusChanged(true); }));
  add(LUMO_ADD(controller_, add_LostFocus),
      Notifies<ICoreWebView2FocusChangedEventHandler>(r,
                                                      [](Client& c) { c.OnFocusChanged(false); }));
  add(LUMO_ADD(controller_, add_AcceleratorKeyPressed),
      Reports<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          r, [](Client& c, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            const std::optional<KeyPress> key = ReadKeyPress(args);
            if (key && c.OnAcceleratorKeyPressed(*key)) args->put_Handled(TRUE);
          }));
  return failed;
}

#undef LUMO_ADD

class ComEnvironment final : public WebViewEnvironment {
 public:
  ComEnvironment(ComPtr<ICoreWebView2Environment> environment, Loader loader)
      : environment_(std::move(environment)), loader_(std::move(loader)) {}

  port::HRESULT CreateWebView(
      void* parent, std::shared_ptr<EngineClient> client,
      std::function<void(port::HRESULT, std::shared_ptr<WebView>)> completed) override {
    if (!completed || !client) return E_INVALIDARG;
    auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [completed = std::move(completed), client = std::move(client), environment = environment_,
         loader = loader_](::HRESULT result, ICoreWebView2Controller* controller) -> ::HRESULT {
          std::shared_ptr<ComWebView> made;
          if (SUCCEEDED(result) && controller) {
            ComPtr<ICoreWebView2> web_view;
            result = controller->get_CoreWebView2(web_view.put());
            if (SUCCEEDED(result) && !web_view) result = E_UNEXPECTED;
            if (SUCCEEDED(result)) {
              made = std::make_shared<ComWebView>(ComPtr<ICoreWebView2Controller>(controller),
                                                  std::move(web_view), environment, loader,
                                                  client);
              result = made->Connect();
            }
            // A web view that cannot report is of no use: it goes at once.
            if (FAILED(result)) {
              if (made) made->Close();
              else controller->Close();
              made.reset();
            }
          }
          completed(result, std::move(made));
          return S_OK;
        });
    return environment_->CreateCoreWebView2Controller(static_cast<HWND>(parent), handler.get());
  }
  port::HRESULT get_BrowserVersionString(std::string* version) override {
    return GetString(version,
                     [&](LPWSTR* text) { return environment_->get_BrowserVersionString(text); });
  }

 private:
  ComPtr<ICoreWebView2Environment> environment_;
  Loader loader_;
};

class WebView2EngineFactory final : public WebViewEngineFactory {
 public:
  bool IsRuntimeInstalled(const std::string& loader_path) override {
    loader_path_ = loader_path;
    if (!Load()) return false;
    std::string version;
    if (SUCCEEDED(loader_->GetAvailableBrowserVersionString(&version)) && !version.empty()) {
      return true;
    }
    // Without a runtime the library is let go at once: a loaded library cannot be deleted, and
    // start-up may delete the data folder that holds it (or replace it after an installation).
    loader_.reset();
    return false;
  }

  bool UsesLoaderLibrary() const override { return true; }

  port::HRESULT CreateCoreWebView2Environment(
      std::function<void(port::HRESULT, std::shared_ptr<WebViewEnvironment>)> completed) override {
    if (!completed) return E_INVALIDARG;
    if (!Load()) return kNoLoader;
    auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [completed = std::move(completed), loader = Loader(loader_)](
            ::HRESULT result, ICoreWebView2Environment* environment) -> ::HRESULT {
          std::shared_ptr<WebViewEnvironment> made;
          if (environment) {
            made = std::make_shared<ComEnvironment>(ComPtr<ICoreWebView2Environment>(environment),
                                                    loader);
          }
          completed(result, std::move(made));
          return S_OK;
        });
    return loader_->CreateCoreWebView2Environment(handler.get());
  }

  port::HRESULT GetBrowserVersionString(std::string* version) override {
    if (!version) return E_POINTER;
    if (!Load()) return kNoLoader;
    return loader_->GetAvailableBrowserVersionString(version);
  }

 private:
  // Loads the library at loader_path_ unless it is loaded already. Another path gets a loader
  // of its own: the objects made from the one before keep theirs.
  bool Load() {
    if (loader_ && loader_->loaded() && loader_->path() == loader_path_) return true;
    if (loader_path_.empty()) return false;
    auto loader = std::make_shared<WebView2Loader>();
    if (!loader->Load(loader_path_).ok()) return false;
    loader_ = std::move(loader);
    return true;
  }

  std::string loader_path_;
  std::shared_ptr<WebView2Loader> loader_;
};

}  // namespace

std::unique_ptr<WebViewEngineFactory> CreateWebView2EngineFactory() {
  return std::make_unique<WebView2EngineFactory>();
}

}  // namespace lumo::port::win32
