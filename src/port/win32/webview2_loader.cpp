// Loads the WebView2 loader library and forwards to its exports.
#include "port/win32/webview2_loader.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "port/os/os_error.h"
#include "port/os/win32_text.h"

namespace lumo::port::win32 {

namespace {

// GetProcAddress returns a generic function pointer; the exports' real types come from
// webview2_api.h. The detour through void(*)() tells the compiler the cast is meant.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  // A missing export gives null here, which survives both casts, so Load can test the typed
  // pointers.
  FARPROC proc = GetProcAddress(module, name);
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// Null for an empty string: the exports take a null folder as "the default".
const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

WebView2Loader::~WebView2Loader() { Unload(); }

// Everything is resolved into locals and reaches the members only once all four exports are there,
// so the object is never half loaded. The old library goes before the new one is tried: a failed
// switch to another path leaves none loaded.
Status WebView2Loader::Load(const std::string& path) {
  // path_ is empty while nothing is loaded, so without the module_ test an empty path would count
  // as already loaded. Paths are compared as text: another spelling of the same file reloads it.
  if (module_ && path == path_) return Status::Ok();
  Unload();

  HMODULE module = LoadLibraryW(os::Widen(path).c_str());
  if (!module) {
    // Read at once, since later calls, even those building the message, may overwrite the thread's
    // last error.
    DWORD error = GetLastError();
    const std::string message =
        "Failed to load the WebView2 loader " + path + ": " + os::Win32Reason(error);
    // Any other code, such as ERROR_BAD_EXE_FORMAT for a library of the wrong bitness, becomes
    // IOError.
    bool missing = error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                   error == ERROR_PATH_NOT_FOUND;
    return missing ? Status::NotFound(message) : Status::IOError(message);
  }

  auto create =
      Resolve<CreateCoreWebView2EnvironmentFn>(module, kCreateCoreWebView2EnvironmentExport);
  auto create_with_options = Resolve<CreateCoreWebView2EnvironmentWithOptionsFn>(
      module, kCreateCoreWebView2EnvironmentWithOptionsExport);
  auto get_version = Resolve<GetAvailableCoreWebView2BrowserVersionStringFn>(
      module, kGetAvailableCoreWebView2BrowserVersionStringExport);
  auto compare = Resolve<CompareBrowserVersionsFn>(module, kCompareBrowserVersionsExport);

  // All the gaps are gathered before failing, so one message names them all: "lacks the export A"
  // for one, "lacks the exports A, B" for two.
  std::vector<const char*> missing;
  if (!create) missing.push_back(kCreateCoreWebView2EnvironmentExport);
  if (!create_with_options) missing.push_back(kCreateCoreWebView2EnvironmentWithOptionsExport);
  if (!get_version) missing.push_back(kGetAvailableCoreWebView2BrowserVersionStringExport);
  if (!compare) missing.push_back(kCompareBrowserVersionsExport);
  if (!missing.empty()) {
    // module_ does not hold this handle yet, so Unload could not free it later.
    FreeLibrary(module);
    std::string names;
    for (const char* name : missing) names += (names.empty() ? "" : ", ") + std::string(name);
    return Status::NotSupported("Win32: The WebView2 loader " + path + " lacks the export" +
                                (missing.size() > 1 ? "s " : " ") + names);
  }

  module_ = module;
  path_ = path;
  create_environment_ = create;
  create_environment_with_options_ = create_with_options;
  get_available_version_ = get_version;
  compare_versions_ = compare;
  return Status::Ok();
}

// The function pointers lead into the library's code, so they are cleared along with the handle;
// the wrappers then answer E_FAIL instead of jumping into unmapped memory. Calling it again does
// nothing more.
void WebView2Loader::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  path_.clear();
  create_environment_ = nullptr;
  create_environment_with_options_ = nullptr;
  get_available_version_ = nullptr;
  compare_versions_ = nullptr;
}

::HRESULT WebView2Loader::CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (!create_environment_) return E_FAIL;
  return create_environment_(handler);
}

::HRESULT WebView2Loader::CreateCoreWebView2EnvironmentWithOptions(
    const std::string& browser_executable_folder, const std::string& user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (!create_environment_with_options_) return E_FAIL;
  // OrNull hands out pointers into these two strings, so they must live until the export returns.
  std::wstring browser_folder = os::Widen(browser_executable_folder);
  std::wstring data_folder = os::Widen(user_data_folder);
  return create_environment_with_options_(OrNull(browser_folder), OrNull(data_folder), options,
                                          handler);
}

::HRESULT WebView2Loader::GetAvailableBrowserVersionString(
    std::string* version, const std::string& browser_executable_folder) const {
  version->clear();
  if (!get_available_version_) return E_FAIL;
  std::wstring folder = os::Widen(browser_executable_folder);
  // Stays null if the export hands nothing back. Text that does arrive is freed even when hr is a
  // failure, but copied only on success.
  LPWSTR text = nullptr;
  ::HRESULT hr = get_available_version_(OrNull(folder), &text);
  if (text) {
    if (SUCCEEDED(hr)) *version = os::Narrow(text);
    CoTaskMemFree(text);
  }
  return hr;
}

::HRESULT WebView2Loader::CompareBrowserVersions(const std::string& version1,
                                               const std::string& version2, int* result) const {
  // Here `result` is left untouched, so callers must check the HRESULT before reading it.
  if (!compare_versions_) return E_FAIL;
  // Both widened temporaries last until the end of this statement, hence through the call.
  return compare_versions_(os::Widen(version1).c_str(), os::Widen(version2).c_str(), result);
}

}  // namespace lumo::port::win32
