// FakeWebView: the stand-in's ICoreWebView2, with a fake page. It keeps the state the host sets
// (source, document scripts, resource filters, posted messages, executed scripts) and the
// registrations of its 16 events, and completes ExecuteScript and
// AddScriptToExecuteOnDocumentCreated from the message loop.
//
// A navigation (Navigate, Reload, or the page's own) raises, from the message loop,
// NavigationStarting, WebResourceRequested for the document (when a filter matches; the host's
// answer is recorded), SourceChanged, ContentLoading and HistoryChanged, "runs" the document
// scripts (records them) and raises NavigationCompleted. After its first navigation, the page
// replays the page-action script into the host's handlers (standin_config.h)
// and records what the host answers (standin_record.h).
//
// After its controller closes, every call answers HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
// Owned by its controller (and whoever holds a reference); the environment's thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "port/win32/webview2/standin/standin_config.h"
#include "port/win32/webview2/standin/standin_script.h"
#include "port/win32/webview2/standin/standin_settings.h"
#include "port/win32/webview2/standin/standin_support.h"

namespace lumo::webview2_standin {

class FakeWebView final : public ComObject<ICoreWebView2> {
 public:
  explicit FakeWebView(HWND parent) : settings_(MakeCom<FakeSettings>()), parent_(parent) {}

  // The controller closed.
  void MarkClosed() { closed_ = true; }
  // The controller's parent changed (close-window posts to its top-level window).
  void SetParentWindow(HWND parent) { parent_ = parent; }
  // Raises the controller's AcceleratorKeyPressed for the page's `key` action and answers whether
  // a handler marked the key handled; set by the controller while it lives.
  using KeyRaiser = std::function<bool(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key,
                                       INT key_data)>;
  void SetKeyRaiser(KeyRaiser raiser) { raise_key_ = std::move(raiser); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html_content) override;

  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    return Add(navigation_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return Remove(navigation_starting_, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return Add(content_loading_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return Remove(content_loading_, token);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return Add(source_changed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override {
    return Remove(source_changed_, token);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return Add(history_changed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override {
    return Remove(history_changed_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return Add(navigation_completed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return Remove(navigation_completed_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                              EventRegistrationToken* token) override {
    return Add(frame_navigation_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    return Remove(frame_navigation_starting_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                               EventRegistrationToken* token) override {
    return Add(frame_navigation_completed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override {
    return Remove(frame_navigation_completed_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                          EventRegistrationToken* token) override {
    return Add(script_dialog_opening_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
    return Remove(script_dialog_opening_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return Add(permission_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return Remove(permission_requested_, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return Add(process_failed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return Remove(process_failed_, token);
  }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR java_script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR java_script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return closed_ ? kInvalidState : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR web_message_as_json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR web_message_as_string) override;
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return Add(web_message_received_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return Remove(web_message_received_, token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return closed_ ? kInvalidState : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;
  // No history: the page never navigates.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override { return GetFalse(value); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override { return GetFalse(value); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return closed_ ? kInvalidState : S_OK; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return closed_ ? kInvalidState : S_OK; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
    if (receiver) *receiver = nullptr;
    return closed_ ? kInvalidState : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return closed_ ? kInvalidState : S_OK; }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return Add(new_window_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return Remove(new_window_requested_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return Add(document_title_changed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override {
    return Remove(document_title_changed_, token);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return closed_ ? kInvalidState : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return closed_ ? kInvalidState : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    return closed_ ? kInvalidState : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
      EventRegistrationToken* token) override {
    return Add(contains_full_screen_element_changed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override {
    return Remove(contains_full_screen_element_changed_, token);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    if (closed_) return kInvalidState;
    if (!value) return E_POINTER;
    *value = full_screen_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return Add(web_resource_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return Remove(web_resource_requested_, token);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return Add(window_close_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
    return Remove(window_close_requested_, token);
  }

 private:
  template <typename Handler>
  HRESULT Add(EventSlot<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    return closed_ ? kInvalidState : slot.Add(handler, token);
  }
  template <typename Handler>
  HRESULT Remove(EventSlot<Handler>& slot, EventRegistrationToken token) {
    return closed_ ? kInvalidState : slot.Remove(token);
  }
  HRESULT GetFalse(BOOL* value) const {
    if (closed_) return kInvalidState;
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }

  // What the host handed the page; each item satisfies one wait of the script.
  struct Received {
    std::wstring text;
    bool consumed = false;
  };

  // ---- The page (standin_page.cpp) ----
  // Runs a navigation from the message loop; `finished` (may be empty) runs after its
  // NavigationCompleted.
  void StartNavigation(const std::wstring& uri, bool user_initiated,
                       std::function<void()> finished);
  void FinishNavigation(const std::wstring& uri, UINT64 id, bool success,
                        COREWEBVIEW2_WEB_ERROR_STATUS status,
                        const std::function<void()>& finished);
  // Raises WebResourceRequested when a filter matches, waits for the host's deferrals, records
  // the answer; `done` gets false when the host answered with an error status.
  void RequestResource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                       std::function<void(bool)> done);
  bool Filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
  void RecordSettings() const;
  // The page-action script: read once per process, then one action at a time.
  void StartReplay(const std::wstring& start_uri);
  void RunAction(size_t index);
  // Runs one action; calls `next` when the replay may go on, or records why it ends.
  void Perform(const PageAction& action, const std::function<void()>& next);
  // Waits (from the message loop) until an unconsumed item of `items` contains `text`.
  void WaitForReceived(std::vector<Received> FakeWebView::*items, const std::wstring& text,
                       const PageAction& action, const std::function<void()>& next);

  ComPtr<FakeSettings> settings_;
  HWND parent_;
  bool closed_ = false;
  KeyRaiser raise_key_;
  std::wstring source_ = L"about:blank";
  std::wstring title_;
  bool full_screen_ = false;
  UINT64 navigation_id_ = 0;
  std::vector<std::pair<std::wstring, std::wstring>> document_scripts_;  // id, script
  int next_script_id_ = 1;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> resource_filters_;
  std::vector<Received> posted_messages_;  // as JSON
  std::vector<Received> executed_scripts_;
  std::vector<Received> loaded_since_replay_;  // URIs of navigations completed during the replay
  bool replay_started_ = false;
  std::vector<PageAction> actions_;
  unsigned wait_limit_ms_ = kDefaultWaitMilliseconds;

  EventSlot<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventSlot<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  EventSlot<ICoreWebView2SourceChangedEventHandler> source_changed_;
  EventSlot<ICoreWebView2HistoryChangedEventHandler> history_changed_;
  EventSlot<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventSlot<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  EventSlot<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed_;
  EventSlot<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_;
  EventSlot<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  EventSlot<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventSlot<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventSlot<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventSlot<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed_;
  EventSlot<ICoreWebView2ContainsFullScreenElementChangedEventHandler>
      contains_full_screen_element_changed_;
  EventSlot<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  EventSlot<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_;
};

}  // namespace lumo::webview2_standin
