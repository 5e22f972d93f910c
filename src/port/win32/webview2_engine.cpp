// The WebView2 engine: the engine seam (port/engine.h) mapped one to one onto the runtime's COM
// interfaces (webview2_api.h), reached through the loader library that start-up writes into the
// data folder (webview2_loader.h).
//
// The factory loads the loader when start-up asks whether the runtime is installed and keeps it
// for the environment creation and the version queries that follow (start-up always asks before
// the main window exists). A load that failed is tried again, with the same path, at the next
// need; without any path the engine answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), as the
// loader does without a runtime. Every object made from the library keeps the library loaded.
//
// Completions and events come from the runtime on the thread that created the environment (the
// user-interface thread, which runs the message loop); the engine adds no thread hops, checks or
// state of its own: a call on a closed web view answers the runtime's HRESULT.
#include "port/win32/webview2_adapters.h"
#include "port/win32/webview2_loader.h"

#include <shlwapi.h>

#include <memory>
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

  port::HRESULT get_IsScriptEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_IsScriptEnabled(v); });
  }
  port::HRESULT put_IsScriptEnabled(bool value) override {
    return settings_->put_IsScriptEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_IsWebMessageEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_IsWebMessageEnabled(v); });
  }
  port::HRESULT put_IsWebMessageEnabled(bool value) override {
    return settings_->put_IsWebMessageEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_AreDefaultScriptDialogsEnabled(bool* value) override {
    return GetBool(value,
                   [&](BOOL* v) { return settings_->get_AreDefaultScriptDialogsEnabled(v); });
  }
  port::HRESULT put_AreDefaultScriptDialogsEnabled(bool value) override {
    return settings_->put_AreDefaultScriptDialogsEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_IsStatusBarEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_IsStatusBarEnabled(v); });
  }
  port::HRESULT put_IsStatusBarEnabled(bool value) override {
    return settings_->put_IsStatusBarEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_AreDevToolsEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_AreDevToolsEnabled(v); });
  }
  port::HRESULT put_AreDevToolsEnabled(bool value) override {
    return settings_->put_AreDevToolsEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_AreDefaultContextMenusEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_AreDefaultContextMenusEnabled(v); });
  }
  port::HRESULT put_AreDefaultContextMenusEnabled(bool value) override {
    return settings_->put_AreDefaultContextMenusEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_IsZoomControlEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_IsZoomControlEnabled(v); });
  }
  port::HRESULT put_IsZoomControlEnabled(bool value) override {
    return settings_->put_IsZoomControlEnabled(value ? TRUE : FALSE);
  }
  port::HRESULT get_IsBuiltInErrorPageEnabled(bool* value) override {
    return GetBool(value, [&](BOOL* v) { return settings_->get_IsBuiltInErrorPageEnabled(v); });
  }
  port::HRESULT put_IsBuiltInErrorPageEnabled(bool value) override {
    return settings_->put_IsBuiltInErrorPageEnabled(value ? TRUE : FALSE);
  }

 private:
  ComPtr<ICoreWebView2Settings> settings_;
  Loader loader_;
};

// The registration calls of one COM object, as callables for Register.
#define LUMO_ADD(object, method) \
  [&](auto* handler, EventRegistrationToken* token) { return (object)->method(handler, token); }

class ComWebView final : public WebView {
 public:
  ComWebView(ComPtr<ICoreWebView2> web_view, ComPtr<ICoreWebView2Environment> environment,
             Loader loader)
      : web_view_(std::move(web_view)),
        environment_(std::move(environment)),
        loader_(std::move(loader)) {}

  ICoreWebView2* com() const { return web_view_.get(); }

  port::HRESULT get_Settings(std::shared_ptr<WebViewSettings>* settings) override {
    if (!settings) return E_POINTER;
    ComPtr<ICoreWebView2Settings> com_settings;
    const ::HRESULT hr = web_view_->get_Settings(com_settings.put());
    if (FAILED(hr)) return hr;
    if (!com_settings) return E_UNEXPECTED;
    *settings = std::make_shared<ComSettings>(std::move(com_settings), loader_);
    return hr;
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
  port::HRESULT GetDevToolsProtocolEventReceiver(
      const std::string& event_name,
      std::shared_ptr<DevToolsProtocolEventReceiver>* receiver) override {
    if (!receiver) return E_POINTER;
    ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> com_receiver;
    const ::HRESULT hr =
        web_view_->GetDevToolsProtocolEventReceiver(Wide(event_name).c_str(), com_receiver.put());
    if (FAILED(hr)) return hr;
    if (!com_receiver) return E_UNEXPECTED;
    *receiver = std::make_shared<ComDevToolsProtocolEventReceiver>(std::move(com_receiver));
    return hr;
  }

  port::HRESULT add_NavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                       EventToken* token) override {
    return AddEvent<ICoreWebView2NavigationStartingEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_NavigationStarting));
  }
  port::HRESULT remove_NavigationStarting(EventToken token) override {
    return web_view_->remove_NavigationStarting(EventRegistrationToken{token});
  }
  port::HRESULT add_NavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                        EventToken* token) override {
    return AddEvent<ICoreWebView2NavigationCompletedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_NavigationCompleted));
  }
  port::HRESULT remove_NavigationCompleted(EventToken token) override {
    return web_view_->remove_NavigationCompleted(EventRegistrationToken{token});
  }
  port::HRESULT add_SourceChanged(EventHandler<SourceChangedEventArgs> h,
                                  EventToken* token) override {
    return AddEvent<ICoreWebView2SourceChangedEventHandler>(std::move(h), token,
                                                            LUMO_ADD(web_view_, add_SourceChanged));
  }
  port::HRESULT remove_SourceChanged(EventToken token) override {
    return web_view_->remove_SourceChanged(EventRegistrationToken{token});
  }
  port::HRESULT add_HistoryChanged(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2HistoryChangedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_HistoryChanged));
  }
  port::HRESULT remove_HistoryChanged(EventToken token) override {
    return web_view_->remove_HistoryChanged(EventRegistrationToken{token});
  }
  port::HRESULT add_ContentLoading(EventHandler<ContentLoadingEventArgs> h,
                                   EventToken* token) override {
    return AddEvent<ICoreWebView2ContentLoadingEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_ContentLoading));
  }
  port::HRESULT remove_ContentLoading(EventToken token) override {
    return web_view_->remove_ContentLoading(EventRegistrationToken{token});
  }
  port::HRESULT add_DocumentTitleChanged(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2DocumentTitleChangedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_DocumentTitleChanged));
  }
  port::HRESULT remove_DocumentTitleChanged(EventToken token) override {
    return web_view_->remove_DocumentTitleChanged(EventRegistrationToken{token});
  }
  port::HRESULT add_NewWindowRequested(EventHandler<NewWindowRequestedEventArgs> h,
                                       EventToken* token) override {
    return AddEvent<ICoreWebView2NewWindowRequestedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_NewWindowRequested));
  }
  port::HRESULT remove_NewWindowRequested(EventToken token) override {
    return web_view_->remove_NewWindowRequested(EventRegistrationToken{token});
  }
  port::HRESULT add_FrameNavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                            EventToken* token) override {
    return AddEvent<ICoreWebView2NavigationStartingEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_FrameNavigationStarting));
  }
  port::HRESULT remove_FrameNavigationStarting(EventToken token) override {
    return web_view_->remove_FrameNavigationStarting(EventRegistrationToken{token});
  }
  port::HRESULT add_FrameNavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                             EventToken* token) override {
    return AddEvent<ICoreWebView2NavigationCompletedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_FrameNavigationCompleted));
  }
  port::HRESULT remove_FrameNavigationCompleted(EventToken token) override {
    return web_view_->remove_FrameNavigationCompleted(EventRegistrationToken{token});
  }
  // The arguments keep the environment, to turn a response made elsewhere into the runtime's.
  port::HRESULT add_WebResourceRequested(EventHandler<WebResourceRequestedEventArgs> h,
                                         EventToken* token) override {
    return AddEvent<ICoreWebView2WebResourceRequestedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_WebResourceRequested), environment_);
  }
  port::HRESULT remove_WebResourceRequested(EventToken token) override {
    return web_view_->remove_WebResourceRequested(EventRegistrationToken{token});
  }
  port::HRESULT add_ScriptDialogOpening(EventHandler<ScriptDialogOpeningEventArgs> h,
                                        EventToken* token) override {
    return AddEvent<ICoreWebView2ScriptDialogOpeningEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_ScriptDialogOpening));
  }
  port::HRESULT remove_ScriptDialogOpening(EventToken token) override {
    return web_view_->remove_ScriptDialogOpening(EventRegistrationToken{token});
  }
  port::HRESULT add_PermissionRequested(EventHandler<PermissionRequestedEventArgs> h,
                                        EventToken* token) override {
    return AddEvent<ICoreWebView2PermissionRequestedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_PermissionRequested));
  }
  port::HRESULT remove_PermissionRequested(EventToken token) override {
    return web_view_->remove_PermissionRequested(EventRegistrationToken{token});
  }
  port::HRESULT add_ProcessFailed(EventHandler<ProcessFailedEventArgs> h,
                                  EventToken* token) override {
    return AddEvent<ICoreWebView2ProcessFailedEventHandler>(std::move(h), token,
                                                            LUMO_ADD(web_view_, add_ProcessFailed));
  }
  port::HRESULT remove_ProcessFailed(EventToken token) override {
    return web_view_->remove_ProcessFailed(EventRegistrationToken{token});
  }
  port::HRESULT add_WebMessageReceived(EventHandler<WebMessageReceivedEventArgs> h,
                                       EventToken* token) override {
    return AddEvent<ICoreWebView2WebMessageReceivedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_WebMessageReceived));
  }
  port::HRESULT remove_WebMessageReceived(EventToken token) override {
    return web_view_->remove_WebMessageReceived(EventRegistrationToken{token});
  }
  port::HRESULT add_ContainsFullScreenElementChanged(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_ContainsFullScreenElementChanged));
  }
  port::HRESULT remove_ContainsFullScreenElementChanged(EventToken token) override {
    return web_view_->remove_ContainsFullScreenElementChanged(EventRegistrationToken{token});
  }
  port::HRESULT add_WindowCloseRequested(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2WindowCloseRequestedEventHandler>(
        std::move(h), token, LUMO_ADD(web_view_, add_WindowCloseRequested));
  }
  port::HRESULT remove_WindowCloseRequested(EventToken token) override {
    return web_view_->remove_WindowCloseRequested(EventRegistrationToken{token});
  }

 private:
  ComPtr<ICoreWebView2> web_view_;
  ComPtr<ICoreWebView2Environment> environment_;
  Loader loader_;
};

class ComController final : public WebViewController {
 public:
  ComController(ComPtr<ICoreWebView2Controller> controller,
                ComPtr<ICoreWebView2Environment> environment, Loader loader)
      : controller_(std::move(controller)),
        environment_(std::move(environment)),
        loader_(std::move(loader)) {}

  // The same adapter while the runtime answers the same web view.
  port::HRESULT get_CoreWebView2(std::shared_ptr<WebView>* web_view) override {
    if (!web_view) return E_POINTER;
    ComPtr<ICoreWebView2> com_web_view;
    const ::HRESULT hr = controller_->get_CoreWebView2(com_web_view.put());
    if (FAILED(hr)) return hr;
    if (!com_web_view) return E_UNEXPECTED;
    std::shared_ptr<ComWebView> made = web_view_.lock();
    if (!made || made->com() != com_web_view.get()) {
      made = std::make_shared<ComWebView>(std::move(com_web_view), environment_, loader_);
      web_view_ = made;
    }
    *web_view = std::move(made);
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
  port::HRESULT Close() override { return controller_->Close(); }

  port::HRESULT add_ZoomFactorChanged(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2ZoomFactorChangedEventHandler>(
        std::move(h), token, LUMO_ADD(controller_, add_ZoomFactorChanged));
  }
  port::HRESULT remove_ZoomFactorChanged(EventToken token) override {
    return controller_->remove_ZoomFactorChanged(EventRegistrationToken{token});
  }
  port::HRESULT add_MoveFocusRequested(EventHandler<MoveFocusRequestedEventArgs> h,
                                       EventToken* token) override {
    return AddEvent<ICoreWebView2MoveFocusRequestedEventHandler>(
        std::move(h), token, LUMO_ADD(controller_, add_MoveFocusRequested));
  }
  port::HRESULT remove_MoveFocusRequested(EventToken token) override {
    return controller_->remove_MoveFocusRequested(EventRegistrationToken{token});
  }
  port::HRESULT add_GotFocus(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2FocusChangedEventHandler>(std::move(h), token,
                                                            LUMO_ADD(controller_, add_GotFocus));
  }
  port::HRESULT remove_GotFocus(EventToken token) override {
    return controller_->remove_GotFocus(EventRegistrationToken{token});
  }
  port::HRESULT add_LostFocus(NotifyHandler h, EventToken* token) override {
    return AddNotify<ICoreWebView2FocusChangedEventHandler>(std::move(h), token,
                                                            LUMO_ADD(controller_, add_LostFocus));
  }
  port::HRESULT remove_LostFocus(EventToken token) override {
    return controller_->remove_LostFocus(EventRegistrationToken{token});
  }
  port::HRESULT add_AcceleratorKeyPressed(EventHandler<AcceleratorKeyPressedEventArgs> h,
                                          EventToken* token) override {
    return AddEvent<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        std::move(h), token, LUMO_ADD(controller_, add_AcceleratorKeyPressed));
  }
  port::HRESULT remove_AcceleratorKeyPressed(EventToken token) override {
    return controller_->remove_AcceleratorKeyPressed(EventRegistrationToken{token});
  }

 private:
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2Environment> environment_;
  Loader loader_;
  std::weak_ptr<ComWebView> web_view_;
};

#undef LUMO_ADD

class ComEnvironment final : public WebViewEnvironment {
 public:
  ComEnvironment(ComPtr<ICoreWebView2Environment> environment, Loader loader)
      : environment_(std::move(environment)), loader_(std::move(loader)) {}

  port::HRESULT CreateCoreWebView2Controller(
      void* parent,
      std::function<void(port::HRESULT, std::shared_ptr<WebViewController>)> completed) override {
    if (!completed) return E_INVALIDARG;
    auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [completed = std::move(completed), environment = environment_, loader = loader_](
            ::HRESULT result, ICoreWebView2Controller* controller) -> ::HRESULT {
          std::shared_ptr<WebViewController> made;
          if (controller) {
            made = std::make_shared<ComController>(ComPtr<ICoreWebView2Controller>(controller),
                                                   environment, loader);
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
  port::HRESULT CreateWebResourceResponse(std::vector<uint8_t> content, int status_code,
                                          const std::string& reason_phrase,
                                          const std::string& headers,
                                          std::shared_ptr<WebResourceResponse>* response) override {
    if (!response) return E_POINTER;
    ComPtr<IStream> stream;
    ::HRESULT hr = MakeMemoryStream(content, &stream);
    if (FAILED(hr)) return hr;
    content = {};  // the stream holds its own copy
    ComPtr<ICoreWebView2WebResourceResponse> made;
    hr = environment_->CreateWebResourceResponse(
        stream.get(), status_code, Wide(reason_phrase).c_str(), Wide(headers).c_str(), made.put());
    if (FAILED(hr)) return hr;
    if (!made) return E_UNEXPECTED;
    *response = std::make_shared<ComWebResourceResponse>(std::move(made));
    return hr;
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
