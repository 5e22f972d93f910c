// Where the Windows tests find the Wine loader, to start a child through it: only a Unix program
// started from a Wine process gets that process's environment (LC_ALL among it), so a child
// whose locale a test chooses is started through the loader itself.
//
// Windows builds only; header only; any thread.
#pragma once

#include <windows.h>

#include <string>

namespace lumo::win32_test {

// The Unix path (Z: is the Unix root) of the Wine loader for this process's width; empty outside
// Wine or when no loader is found.
inline std::wstring WineLoader() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return {};
  const wchar_t* candidates[] = {
      sizeof(void*) == 8 ? L"Z:\\usr\\lib\\wine\\wine64" : L"Z:\\usr\\lib\\wine\\wine",
      sizeof(void*) == 8 ? L"Z:\\usr\\bin\\wine64" : L"Z:\\usr\\bin\\wine"};
  for (const wchar_t* candidate : candidates) {
    if (GetFileAttributesW(candidate) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  return {};
}

}  // namespace lumo::win32_test
