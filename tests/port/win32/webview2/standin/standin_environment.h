// FakeEnvironment: the stand-in's ICoreWebView2Environment, handed to the environment completion
// handler. CreateCoreWebView2Controller checks its arguments at once and completes from the
// calling thread's message loop with a new FakeController (or with the failure named by
// kControllerResultVariable); CreateWebResourceResponse makes a FakeWebResourceResponse;
// get_BrowserVersionString reports the configured version.
// Created by the exports; the thread that created it.
#pragma once

#include "port/win32/webview2/standin/standin_support.h"

namespace lumo::webview2_standin {

class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version_info) override {
    return CopyOut(BrowserVersion(), version_info);
  }
  // The runtime never updates itself here: registrations are kept and never raised.
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                 EventRegistrationToken* token) override {
    return new_browser_version_available_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
    return new_browser_version_available_.Remove(token);
  }

 private:
  EventSlot<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_browser_version_available_;
};

}  // namespace lumo::webview2_standin
