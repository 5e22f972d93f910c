// The stand-in environment's controller creation and response factory.
#include "port/win32/webview2/standin/standin_environment.h"

#include "port/win32/webview2/standin/standin_controller.h"
#include "port/win32/webview2/standin/standin_response.h"

namespace lumo::webview2_standin {

// Argument errors are returned directly, whereas a configured failure reaches the handler later,
// from the message loop. Both outcomes therefore arrive asynchronously, after this call has
// returned S_OK.
HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (!IsWindow(parent_window)) return kInvalidWindow;
  // The task runs after this call returns, so it holds counted references to the handler and the
  // environment.
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
  ComPtr<FakeEnvironment> self(this);
  bool posted = PostToCurrentThread([keep, self, parent_window] {
    HRESULT result = ControllerResult();
    if (FAILED(result)) {
      keep->Invoke(result, nullptr);
      return;
    }
    // This reference ends with the task; a host that wants the controller must take its own during
    // Invoke.
    ComPtr<FakeController> controller = MakeCom<FakeController>(parent_window);
    keep->Invoke(S_OK, controller.get());
  });
  return posted ? S_OK : E_FAIL;
}

// Null reason or headers become empty strings, and detach hands the new response's reference to
// the caller.
HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status_code,
                                                   LPCWSTR reason_phrase, LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** response) {
  if (!response) return E_POINTER;
  *response =
      MakeCom<FakeWebResourceResponse>(content, status_code, reason_phrase ? reason_phrase : L"",
                                       headers ? headers : L"")
          .detach();
  return S_OK;
}

}  // namespace lumo::webview2_standin
