// FakeController: the stand-in's ICoreWebView2Controller. It hosts one FakeWebView, keeps the
// bounds, visibility, zoom and parent the host sets, and the registrations of its five events.
// A zoom factor that changes raises ZoomFactorChanged from the message loop and is recorded.
// Close() closes the web view too (recorded as "closed"); afterwards every call but Close answers
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE). Created by FakeEnvironment; the environment's thread.
#pragma once

#include "port/win32/webview2/standin/standin_args.h"
#include "port/win32/webview2/standin/standin_record.h"
#include "port/win32/webview2/standin/standin_support.h"
#include "port/win32/webview2/standin/standin_webview.h"

namespace lumo::webview2_standin {

// Stores what the host sets and hands it back, with one closed flag deciding whether a call is
// still accepted. Two paths do more than that. A key comes in from the web view through the raiser
// installed by the constructor, runs the host's handlers synchronously and returns their answer to
// the web view. A new zoom factor goes out through a posted task, so its handlers run after the
// setter has returned. The web view is reference counted and shared with the host, which is why
// the destructor cuts its link back to the controller.
class FakeController final : public ComObject<ICoreWebView2Controller> {
 public:
  // The raiser captures a bare this because the controller already owns the web view: a counted
  // reference back would form a cycle that keeps both alive. The bounds start as the parent's
  // client area until the host sets others.
  explicit FakeController(HWND parent) : parent_(parent), web_view_(MakeCom<FakeWebView>(parent)) {
    GetClientRect(parent, &bounds_);
    web_view_->SetKeyRaiser([this](COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT key_data) {
      // One args object serves all the handlers, so the answer read after the loop is whatever
      // they left in it.
      auto args = MakeCom<FakeAcceleratorKeyPressedEventArgs>(kind, key, key_data);
      for (const auto& handler : accelerator_key_pressed_.Handlers()) {
        handler->Invoke(this, args.get());
      }
      BOOL handled = FALSE;
      args->get_Handled(&handled);
      return handled != FALSE;
    });
  }
  // A host that kept the pointer from get_CoreWebView2 can make the web view outlive this object;
  // without the reset its raiser would call through a dangling this.
  ~FakeController() override { web_view_->SetKeyRaiser(nullptr); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (closed_) return kInvalidState;
    if (!visible) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (closed_) return kInvalidState;
    // Any nonzero value is stored as TRUE, so 5 reads back as 1.
    visible_ = visible ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (closed_) return kInvalidState;
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (closed_) return kInvalidState;
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (closed_) return kInvalidState;
    if (!zoom) return E_POINTER;
    *zoom = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) override {
    return Add(zoom_factor_changed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
    return Remove(zoom_factor_changed_, token);
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    if (closed_) return kInvalidState;
    bounds_ = bounds;
    // Delegating applies the same range check, record and event as a plain zoom change.
    return put_ZoomFactor(zoom);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (closed_) return kInvalidState;
    // The reason is only range checked; no focus moves and no event is raised.
    if (reason < COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ||
        reason > COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS) {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return Add(move_focus_requested_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
    return Remove(move_focus_requested_, token);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                         EventRegistrationToken* token) override {
    return Add(got_focus_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override {
    return Remove(got_focus_, token);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                          EventRegistrationToken* token) override {
    return Add(lost_focus_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override {
    return Remove(lost_focus_, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    return Add(accelerator_key_pressed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return Remove(accelerator_key_pressed_, token);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (closed_) return kInvalidState;
    if (!parent) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (closed_) return kInvalidState;
    parent_ = parent;
    // The web view got the parent at construction too, so it must be told of the new one.
    web_view_->SetParentWindow(parent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return closed_ ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // A repeated Close succeeds without writing a second record.
    if (!closed_) Record(L"closed").Write();
    closed_ = true;
    web_view_->MarkClosed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    // Cleared before the closed check, so a failing call still leaves the caller a null pointer.
    if (web_view) *web_view = nullptr;
    if (closed_) return kInvalidState;
    if (!web_view) return E_POINTER;
    *web_view = web_view_.get();
    // The raw pointer copy adds no reference; this one belongs to the caller.
    web_view_->AddRef();
    return S_OK;
  }

 private:
  // The event methods go through Add and Remove so that the closed check sits in one place.
  template <typename Handler>
  HRESULT Add(EventSlot<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    return closed_ ? kInvalidState : slot.Add(handler, token);
  }
  template <typename Handler>
  HRESULT Remove(EventSlot<Handler>& slot, EventRegistrationToken token) {
    return closed_ ? kInvalidState : slot.Remove(token);
  }

  HWND parent_;
  ComPtr<FakeWebView> web_view_;
  RECT bounds_ = {};
  BOOL visible_ = TRUE;
  double zoom_ = 1.0;
  bool closed_ = false;

  EventSlot<ICoreWebView2ZoomFactorChangedEventHandler> zoom_factor_changed_;
  // This and the two focus slots only keep registrations; nothing in this class raises them.
  EventSlot<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_;
  EventSlot<ICoreWebView2FocusChangedEventHandler> got_focus_;
  EventSlot<ICoreWebView2FocusChangedEventHandler> lost_focus_;
  EventSlot<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
};

inline HRESULT FakeController::put_ZoomFactor(double zoom) {
  if (closed_) return kInvalidState;
  // Written as a negation so that NaN, for which every comparison is false, is rejected along with
  // zero and negatives.
  if (!(zoom > 0)) return E_INVALIDARG;
  // Setting the current factor again neither records nor raises anything.
  if (zoom == zoom_) return S_OK;
  zoom_ = zoom;
  // Adding 0.5 before the truncating cast rounds to the nearest percent: 1.25 gives 125.5 and
  // records 125, 0.667 gives 67.2 and records 67.
  Record(L"zoom").Add(L"zoom_percent", static_cast<int64_t>(zoom * 100 + 0.5)).Write();
  // The handlers registered now hear of it, from the message loop; the controller stays alive
  // until they have.
  ComPtr<FakeController> self(this);
  auto handlers = zoom_factor_changed_.Handlers();
  PostToCurrentThread([self, handlers] {
    for (const auto& handler : handlers) handler->Invoke(self.get(), nullptr);
  });
  return S_OK;
}

}  // namespace lumo::webview2_standin
