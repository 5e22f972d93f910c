// A stand-in for the WebView2 runtime's installer, packaged as the app's installer entry by the
// installation tests. It "installs" the stand-in runtime: it writes its command line into the
// file that LUMO_WEBVIEW2_STANDIN_RUNTIME_MARKER names, whose presence the stand-in loader takes
// for an installed runtime. With LUMO_STANDIN_INSTALLER_FAILS set it installs nothing.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  wchar_t marker[MAX_PATH * 4] = {};
  if (GetEnvironmentVariableW(L"LUMO_WEBVIEW2_STANDIN_RUNTIME_MARKER", marker, MAX_PATH * 4) == 0) {
    return 2;
  }
  if (GetEnvironmentVariableW(L"LUMO_STANDIN_INSTALLER_FAILS", nullptr, 0) != 0) return 1;
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const std::wstring text = arguments != nullptr ? arguments : L"";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
            nullptr);
  CloseHandle(file);
  return 0;
}
