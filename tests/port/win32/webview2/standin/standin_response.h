// The stand-in's answer objects of the resource filter: FakeWebResourceResponse (made by the
// environment's CreateWebResourceResponse), its FakeHttpResponseHeaders, and the
// FakeHttpHeadersIterator both header collections hand out.
// Header names compare without regard to case, as in HTTP. Any thread that owns the response.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "port/win32/webview2/standin/standin_support.h"

namespace lumo::webview2_standin {

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Walks its own copy of the headers, so headers appended to the collection later neither show up
// nor disturb a walk in progress.
class FakeHttpHeadersIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit FakeHttpHeadersIterator(HeaderList headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    *name = nullptr;
    *value = nullptr;
    // Past the last header, or with an empty list, both results stay null.
    if (next_ >= headers_.size()) return kOutOfBounds;
    HRESULT hr = CopyOut(headers_[next_].first, name);
    if (SUCCEEDED(hr)) hr = CopyOut(headers_[next_].second, value);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
    if (!has_current) return E_POINTER;
    *has_current = next_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (!has_next) return E_POINTER;
    // Stops at the end: with two headers the first call gives TRUE, the second FALSE, and further
    // calls stay there.
    if (next_ < headers_.size()) ++next_;
    *has_next = next_ < headers_.size();
    return S_OK;
  }

 private:
  HeaderList headers_;
  // Index of the current header; a new iterator stands on the first one without a MoveNext.
  size_t next_ = 0;
};

// A list of name and value pairs in order of arrival. Duplicates are kept, as a response may
// repeat a name such as Set-Cookie.
class FakeHttpResponseHeaders final : public ComObject<ICoreWebView2HttpResponseHeaders> {
 public:
  // `text` holds "Name: value" lines separated by CR LF (or LF alone).
  explicit FakeHttpResponseHeaders(const std::wstring& text);

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value) return E_INVALIDARG;
    // Added at the end as given, without trimming and without replacing a header of the same name.
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (!name || !contains) return E_POINTER;
    *contains = !Matching(name).empty();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    // The iterator gets copies of the matching headers; detach hands its reference to the caller,
    // who must release it.
    if (!name || !iterator) return E_POINTER;
    *iterator = MakeCom<FakeHttpHeadersIterator>(Matching(name)).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    if (!iterator) return E_POINTER;
    *iterator = MakeCom<FakeHttpHeadersIterator>(headers_).detach();
    return S_OK;
  }

 private:
  HeaderList Matching(LPCWSTR name) const;

  HeaderList headers_;
};

// The mutable answer a host fills in; the page reads status, reason, headers and body back through
// the same COM getters.
class FakeWebResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  FakeWebResourceResponse(IStream* content, int status_code, std::wstring reason_phrase,
                          const std::wstring& headers)
      : content_(content),
        status_code_(status_code),
        reason_phrase_(std::move(reason_phrase)),
        headers_(MakeCom<FakeHttpResponseHeaders>(headers)) {}

  // Hands out the stored stream itself, not a clone, so the read position is shared with everyone
  // who holds it.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = content_.get();
    // A response without a body is valid: the caller gets S_OK and a null stream, so it has to
    // test both.
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (!headers) return E_POINTER;
    *headers = headers_.get();
    // The caller gets the live collection with a reference of its own; headers appended through it
    // become part of this response.
    headers_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status_code) override {
    if (!status_code) return E_POINTER;
    *status_code = status_code_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status_code) override {
    status_code_ = status_code;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason_phrase) override {
    return CopyOut(reason_phrase_, reason_phrase);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason_phrase) override {
    // A null phrase is stored as an empty one, since a wstring cannot be assigned from null.
    reason_phrase_ = reason_phrase ? reason_phrase : L"";
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_code_;
  std::wstring reason_phrase_;
  ComPtr<FakeHttpResponseHeaders> headers_;
};

}  // namespace lumo::webview2_standin
