// Win32 implementation of the system's local conventions: the active ANSI code page, and the
// C runtime's local time.
#include <windows.h>

#include <ctime>

#include "port/os/os_locale.h"
#include "port/os/win32_text.h"

namespace lumo::os {

std::string AnsiToUtf8(std::string_view bytes) { return AnsiCodePageToUtf8(bytes); }

bool LocalTime(std::time_t t, std::tm* local) {
  std::tm result{};
  if (localtime_s(&result, &t) != 0) return false;
  *local = result;
  return true;
}

}  // namespace lumo::os
