// The one place per system where an operating-system error code becomes a Status: the C
// library's errno (POSIX, and the C runtime on Windows) and the Win32 error codes of
// GetLastError and the registry functions. Every message reads "<context>: <reason>", the
// context saying what was being done and to what; a Win32 reason names its system and carries
// the code ("Win32: Access is denied (5)"), as the C library's texts are what POSIX users know.
// Header only, no state; any thread.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "util/status.h"

#ifdef _WIN32
#include "port/os/win32_text.h"
#endif

namespace lumo::os {

namespace error_internal {

inline std::string WithContext(std::string_view context, const std::string& reason) {
  if (context.empty()) return reason;
  return std::string(context) + ": " + reason;
}

}  // namespace error_internal

// IOError "<context>: <the C library's text for error_number>"; an empty context gives the
// text alone (the system's error text a page is answered with).
inline Status PosixError(std::string_view context, int error_number) {
  return Status::IOError(error_internal::WithContext(context, std::strerror(error_number)));
}

#ifdef _WIN32

// "Win32: <the system's message> (<code>)": the reason of every Win32 failure message, for the
// callers whose failure is not an IOError (a missing key is NotFound) or not a Status at all.
inline std::string Win32Reason(DWORD code) {
  return "Win32: " + Win32ErrorText(code) + " (" + std::to_string(code) + ")";
}

// IOError "<context>: Win32: <the system's message> (<code>)"; an empty context gives the
// reason alone.
inline Status Win32Error(std::string_view context, DWORD code) {
  return Status::IOError(error_internal::WithContext(context, Win32Reason(code)));
}

#endif

}  // namespace lumo::os
