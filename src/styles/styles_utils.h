// StyleUtils: the visual styles of the application's windows. A style is a named palette
// (styles/style_palettes.h) that the port applies to all of the application's windows at once;
// "Windows" is the system's own look. The process has one active style, "Windows" until
// another is set.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo {

inline constexpr char kSystemStyleName[] = "Windows";

class StyleUtils {
 public:
  StyleUtils() = delete;

  // The name of the style in effect, as the style itself spells it; "Windows" for the system's
  // look.
  static std::string GetActiveTheme();
  // Every style the application can switch to: "Windows" first, then the 39 named styles;
  // sorted alphabetically without regard to case when asked.
  static std::vector<std::string> GetAvailables(bool sorted);
  // Makes the named style active and has the platform apply it to every window; names compare
  // without regard to case, so the active style takes the style's own spelling. When no style
  // has that name, nothing changes and the answer is kNotFound "Style '<name>' not found". When
  // the platform cannot apply the style, the active style stays as it was and the answer is the
  // platform's reason. Showing the failure is the caller's choice.
  static Status TrySetStyle(port::Platform& platform, const std::string& name);
  // A PNG picture, `width` x `height` pixels, of a sample window in the named style (exact
  // name): frame, a caption bar with the name, and the buttons "OK" and "Cancel". "Windows"
  // has no preview ("Not available "Windows" preview."); another name that is no style answers
  // kNotFound with "Style '<name>' not found". Sizes from 1 to 4096 pixels.
  static Status DrawThemePreview(const std::string& theme_name, int width, int height,
                                 std::string* png);
};

}  // namespace lumo
