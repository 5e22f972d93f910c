// Text conversions the Win32 implementations of port/os share: UTF-8 (the code base's text) to
// and from UTF-16 (the wide-character API), the ANSI code page to UTF-8, and the system's
// message for an error code.
// Windows builds only; any thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace lumo::os {

inline std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Text in the system's ANSI code page (GetACP) as UTF-8; passed through unchanged where that
// code page is UTF-8 itself.
inline std::string AnsiCodePageToUtf8(std::string_view bytes) {
  const UINT code_page = GetACP();
  if (bytes.empty() || code_page == CP_UTF8) return std::string(bytes);
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::string(bytes);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), n);
  return Narrow(wide);
}

// The system's message for `code` in the user's language, without the trailing line break,
// spaces and period; "Win32 error <code>" when the system has none.
inline std::string Win32ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = n ? Narrow(std::wstring(text, n)) : std::string();
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.')) {
    result.pop_back();
  }
  if (result.empty()) result = "Win32 error " + std::to_string(code);
  return result;
}

}  // namespace lumo::os
