// The stand-in loader library's four exports and its DllMain.
//
// WebView2LoaderWin32.dll built from this folder stands in for the runtime's loader in the tests:
// it reports a browser version (or no runtime), creates a FakeEnvironment through the caller's
// completion handler from the calling thread's message loop, and compares versions as the real
// one does. The exports are __stdcall with undecorated names in both widths (the link strips the
// @N suffixes), as the real library's are.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "port/win32/webview2/standin/standin_environment.h"
#include "port/win32/webview2/standin/standin_record.h"
#include "port/win32/webview2/standin/standin_support.h"

using namespace lumo::webview2_standin;  // NOLINT(google-build-using-namespace)

namespace {

HRESULT CreateEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (NoRuntimeInstalled()) return kNoRuntime;
  // What the real loader hands the browser it starts.
  Record(L"environment")
      .Add(L"browser_arguments", ReadVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"))
      .Add(L"user_data_folder", ReadVariable(L"WEBVIEW2_USER_DATA_FOLDER"))
      .Write();
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
  bool posted = PostToCurrentThread([keep] {
    HRESULT result = EnvironmentResult();
    if (FAILED(result)) {
      keep->Invoke(result, nullptr);
      return;
    }
    ComPtr<FakeEnvironment> environment = MakeCom<FakeEnvironment>();
    keep->Invoke(S_OK, environment.get());
  });
  return posted ? S_OK : E_FAIL;
}

// The dotted numbers of a version; anything after the first blank (a channel name such as
// " beta") is ignored. False when a part is not a number.
bool ParseVersion(const wchar_t* text, std::vector<unsigned long>* parts) {
  if (!text) return false;
  std::wstring version(text);
  version = version.substr(0, version.find(L' '));
  if (version.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = version.find(L'.', start);
    std::wstring part = version.substr(start, dot == std::wstring::npos ? dot : dot - start);
    if (part.empty() || part.size() > 9) return false;
    for (wchar_t c : part) {
      if (!std::iswdigit(c)) return false;
    }
    parts->push_back(std::stoul(part));
    if (dot == std::wstring::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

extern "C" {

__attribute__((dllexport)) HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler) {
  return CreateEnvironment(environment_created_handler);
}

// The folders and options are accepted and not used: the stand-in has no browser to start.
__attribute__((dllexport)) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler) {
  return CreateEnvironment(environment_created_handler);
}

__attribute__((dllexport)) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR browser_executable_folder, LPWSTR* version_info) {
  if (!version_info) return E_POINTER;
  *version_info = nullptr;
  if (NoRuntimeInstalled()) return kNoRuntime;
  return CopyOut(BrowserVersion(), version_info);
}

__attribute__((dllexport)) HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1,
                                                                         PCWSTR version2,
                                                                         int* result) {
  if (!result) return E_INVALIDARG;
  std::vector<unsigned long> a;
  std::vector<unsigned long> b;
  if (!ParseVersion(version1, &a) || !ParseVersion(version2, &b)) return E_INVALIDARG;
  // Missing trailing parts count as zero.
  a.resize(std::max(a.size(), b.size()));
  b.resize(a.size());
  *result = a < b ? -1 : (a > b ? 1 : 0);
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Unloaded by FreeLibrary (not at process end): the queue window must not outlive its code.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) DestroyQueueWindows();
  return TRUE;
}

}  // extern "C"
