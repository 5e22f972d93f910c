// POSIX implementation of the system's local conventions: text is UTF-8, and the C library
// knows the time zone.
#include <ctime>

#include "port/os/os_locale.h"

namespace lumo::os {

std::string AnsiToUtf8(std::string_view bytes) { return std::string(bytes); }

bool LocalTime(std::time_t t, std::tm* local) {
  std::tm result{};
  if (localtime_r(&t, &result) == nullptr) return false;
  *local = result;
  return true;
}

}  // namespace lumo::os
