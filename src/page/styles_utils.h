// TStylesUtils: the visual styles of the application's windows. A style is a
// named palette applied to every window through the port; "Windows" is the
// system's own look. The process has one active style.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"

namespace lumo {

inline constexpr char kSystemStyleName[] = "Windows";

class TStylesUtils {
 public:
  TStylesUtils() = delete;

  // The name of the style in effect; "Windows" for the system's look.
  static std::string GetActiveTheme();
  // Every style the application can switch to, "Windows" included; sorted
  // without regard to case when asked.
  static std::vector<std::string> GetAvailables(bool sorted);
  // Makes the named style active if it exists (names compare without regard to
  // case). When it does not, shows "Style '<name>' not found" if `show_error`.
  static bool TrySetStyle(port::Platform& platform, const std::string& name, bool show_error);
};

}  // namespace lumo
