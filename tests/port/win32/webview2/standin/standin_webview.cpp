// The stand-in web view's methods that keep state or complete later.
#include "port/win32/webview2/standin/standin_webview.h"

#include <algorithm>

#include "port/win32/webview2/standin/standin_record.h"
#include "port/win32/webview2/standin/standin_text.h"

namespace lumo::webview2_standin {

// Serves the host's calls on the fake browser view by updating plain member state and, where
// needed, starting work that ends later. Each method first checks whether the view is closed, so
// that error wins over a bad argument. Navigate and Reload hand over to StartNavigation, while
// script completions are posted to the thread's queue so that the handler does not run inside the
// host's own call. Executed scripts and posted messages are both kept in lists and written to the
// record.
HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** settings) {
  if (closed_) return kInvalidState;
  if (!settings) return E_POINTER;
  *settings = settings_.get();
  // The returned pointer carries its own reference, which the caller has to release.
  settings_->AddRef();
  return S_OK;
}

HRESULT FakeWebView::get_Source(LPWSTR* uri) {
  if (closed_) return kInvalidState;
  return CopyOut(source_, uri);
}

HRESULT FakeWebView::Navigate(LPCWSTR uri) {
  if (closed_) return kInvalidState;
  if (!uri || !*uri) return E_INVALIDARG;
  // Stored because Reload navigates to source_ again; before the first Navigate that is
  // about:blank.
  source_ = uri;
  StartNavigation(uri, false, nullptr);
  return S_OK;
}

HRESULT FakeWebView::Reload() {
  if (closed_) return kInvalidState;
  StartNavigation(source_, false, nullptr);
  return S_OK;
}

HRESULT FakeWebView::NavigateToString(LPCWSTR html_content) {
  if (closed_) return kInvalidState;
  return E_NOTIMPL;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR java_script,
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (closed_) return kInvalidState;
  if (!java_script) return E_INVALIDARG;
  // Ids count up from 1 and are not reused after a removal, so an old id cannot hit a newer
  // script.
  std::wstring id = std::to_wstring(next_script_id_++);
  document_scripts_.emplace_back(id, java_script);
  if (handler) {
    // The handler must outlive this call, since the host may release its own reference before the
    // task runs. The id is captured by value for the same reason.
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
    PostToCurrentThread([keep, id] { keep->Invoke(S_OK, id.c_str()); });
  }
  return S_OK;
}

HRESULT FakeWebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (closed_) return kInvalidState;
  if (!id) return E_INVALIDARG;
  // An unknown id removes nothing and still succeeds, unlike removing an unknown resource filter.
  std::erase_if(document_scripts_, [&](const auto& script) { return script.first == id; });
  return S_OK;
}

HRESULT FakeWebView::ExecuteScript(LPCWSTR java_script,
                                   ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (closed_) return kInvalidState;
  if (!java_script) return E_INVALIDARG;
  // Added as not yet consumed, so one wait of the page script can match it later.
  executed_scripts_.push_back({java_script});
  Record(L"script").Add(L"script", java_script).Write();
  // There is no page to run it in: the result is that of a script without a value.
  if (handler) {
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
    // The result is JSON, so a missing value is the text null and not an empty string.
    PostToCurrentThread([keep] { keep->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}

HRESULT FakeWebView::PostWebMessageAsJson(LPCWSTR web_message_as_json) {
  if (closed_) return kInvalidState;
  if (!web_message_as_json) return E_INVALIDARG;
  posted_messages_.push_back({web_message_as_json});
  Record(L"post-json").Add(L"json", web_message_as_json).Write();
  return S_OK;
}

HRESULT FakeWebView::PostWebMessageAsString(LPCWSTR web_message_as_string) {
  if (closed_) return kInvalidState;
  if (!web_message_as_string) return E_INVALIDARG;
  // Kept as the JSON string literal the page would receive.
  posted_messages_.push_back({JsonQuote(web_message_as_string)});
  Record(L"post-string").Add(L"text", web_message_as_string).Write();
  return S_OK;
}

HRESULT FakeWebView::get_BrowserProcessId(UINT32* value) {
  if (closed_) return kInvalidState;
  if (!value) return E_POINTER;
  *value = GetCurrentProcessId();
  return S_OK;
}

HRESULT FakeWebView::get_DocumentTitle(LPWSTR* title) {
  if (closed_) return kInvalidState;
  // The title starts empty, and even then the caller gets an allocated string to free.
  return CopyOut(title_, title);
}

HRESULT FakeWebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (closed_) return kInvalidState;
  if (!uri) return E_INVALIDARG;
  // Duplicates are kept, so a filter added twice needs two removals.
  resource_filters_.emplace_back(uri, context);
  return S_OK;
}

HRESULT FakeWebView::RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (closed_) return kInvalidState;
  if (!uri) return E_INVALIDARG;
  // Address and context must both be equal to the added pair; the pattern is compared as plain
  // text here, with no wildcards and with letter case.
  auto found = std::find(resource_filters_.begin(), resource_filters_.end(),
                         std::make_pair(std::wstring(uri), context));
  // A filter that was never added cannot be removed.
  if (found == resource_filters_.end()) return E_INVALIDARG;
  resource_filters_.erase(found);
  return S_OK;
}

}  // namespace lumo::webview2_standin
