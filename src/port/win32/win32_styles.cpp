#include "port/win32/win32_styles.h"

#include <dwmapi.h>

#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {
namespace {

// Not in every SDK's headers: the dark title bar attribute of Windows 10 20H1 and later, and the
// number the Windows 10 builds before it answered to.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;

struct ActiveStyle {
  HBRUSH background = nullptr;
  bool dark = false;
};

ActiveStyle& Active() {
  static ActiveStyle style;
  return style;
}

// Palette colours are 0x00RRGGBB; GDI's are 0x00BBGGRR.
COLORREF ColorRefOf(uint32_t color) {
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

BOOL CALLBACK RestyleWindow(HWND window, LPARAM) {
  ApplyStyleToWindow(window);
  return TRUE;
}

}  // namespace

HBRUSH StyleBackgroundBrush() { return Active().background; }

void ApplyStyleToWindow(HWND window) {
  BOOL dark = Active().dark ? TRUE : FALSE;
  // Refused on systems without dark title bars (and under Wine): the frame then stays light.
  if (FAILED(DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark)))) {
    DwmSetWindowAttribute(window, kUseImmersiveDarkModeBefore20H1, &dark, sizeof(dark));
  }
  RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

Status ApplyStyle(const StylePalette* palette) {
  HBRUSH brush = nullptr;
  if (palette != nullptr) {
    brush = CreateSolidBrush(ColorRefOf(palette->window));
    if (brush == nullptr) {
      return Status::IOError("win32: the style's window brush could not be made");
    }
  }
  ActiveStyle& active = Active();
  HBRUSH previous = active.background;
  active.background = brush;
  active.dark = palette != nullptr && palette->dark;
  EnumThreadWindows(GetCurrentThreadId(), RestyleWindow, 0);
  // The windows have repainted (or will, with the new brush): the old one is no longer drawn.
  if (previous != nullptr) DeleteObject(previous);
  return Status::Ok();
}

}  // namespace lumo::port::win32
