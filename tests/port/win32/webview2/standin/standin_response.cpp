// Header parsing and lookup of the stand-in's response headers.
#include "port/win32/webview2/standin/standin_response.h"

#include "port/win32/webview2/standin/standin_text.h"

namespace lumo::webview2_standin {

namespace {

// Removes blanks and tabs at both ends, and at the end also the CR left over from splitting at LF.
std::wstring Trim(const std::wstring& text) {
  size_t begin = text.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return {};
  size_t end = text.find_last_not_of(L" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

FakeHttpResponseHeaders::FakeHttpResponseHeaders(const std::wstring& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    // The last line may lack a line break.
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    size_t colon = line.find(L':');
    if (colon != std::wstring::npos) {
      headers_.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    start = end + 1;
  }
}

HRESULT FakeHttpResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  if (!name || !value) return E_POINTER;
  *value = nullptr;
  HeaderList matching = Matching(name);
  // A missing name is an error here, unlike in GetHeaders, which gives an empty iterator.
  if (matching.empty()) return E_INVALIDARG;
  // With duplicates the first one wins.
  return CopyOut(matching.front().second, value);
}

// Keeps the order in which the headers were added.
HeaderList FakeHttpResponseHeaders::Matching(LPCWSTR name) const {
  HeaderList matching;
  for (const auto& header : headers_) {
    if (SameName(header.first, name)) matching.push_back(header);
  }
  return matching;
}

}  // namespace lumo::webview2_standin
