// The stand-in's request headers and the string reading of web messages.
#include "port/win32/webview2/standin/standin_args.h"

#include "port/win32/webview2/standin/standin_text.h"

namespace lumo::webview2_standin {

// Takes no lock itself: each caller already holds mutex_, and locking a std::mutex again on the
// same thread is undefined. Matches come back as copies in stored order.
HeaderList FakeHttpRequestHeaders::Matching(LPCWSTR name) const {
  HeaderList matching;
  for (const auto& header : headers_) {
    if (SameName(header.first, name)) matching.push_back(header);
  }
  return matching;
}

HRESULT FakeHttpRequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  if (!name || !value) return E_POINTER;
  *value = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  HeaderList matching = Matching(name);
  // An absent name fails here with *value already null, whereas GetHeaders answers S_OK with an
  // iterator over nothing.
  if (matching.empty()) return E_INVALIDARG;
  // When a name is stored more than once, the first entry wins.
  return CopyOut(matching.front().second, value);
}

HRESULT FakeHttpRequestHeaders::GetHeaders(LPCWSTR name,
                                           ICoreWebView2HttpHeadersCollectionIterator** iterator) {
  if (!name || !iterator) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *iterator = MakeCom<FakeHttpHeadersIterator>(Matching(name)).detach();
  return S_OK;
}

HRESULT FakeHttpRequestHeaders::Contains(LPCWSTR name, BOOL* contains) {
  if (!name || !contains) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *contains = !Matching(name).empty();
  return S_OK;
}

HRESULT FakeHttpRequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  if (!name || !value) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  // All entries of that name go before one is appended, so duplicates collapse and the header
  // moves to the end: A=1, B=2, A=3 with A set to 4 becomes B=2, A=4.
  std::erase_if(headers_, [&](const auto& header) { return SameName(header.first, name); });
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT FakeHttpRequestHeaders::RemoveHeader(LPCWSTR name) {
  if (!name) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  // Removing a name that isn't there is no error.
  std::erase_if(headers_, [&](const auto& header) { return SameName(header.first, name); });
  return S_OK;
}

HRESULT FakeWebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  std::wstring value;
  // Decodes into a local, so the caller's pointer stays null unless the whole message was a
  // string.
  if (!JsonUnquote(json_, &value)) return E_INVALIDARG;
  return CopyOut(value, text);
}

}  // namespace lumo::webview2_standin
