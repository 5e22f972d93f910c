// A library that looks like the WebView2 loader but exports only the version query, so that the
// loader's tests see it refuse a library that lacks the other three exports (and name them).
#include <windows.h>

extern "C" __attribute__((dllexport)) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version_info) {
  if (version_info) *version_info = nullptr;
  return E_NOTIMPL;
}
