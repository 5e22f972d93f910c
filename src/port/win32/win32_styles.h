// What the win32 port's windows take from the active visual style: the brush their background
// is filled with and the title bar's dark mode. ApplyStyle (win32_ui.h) sets the palette and
// restyles the thread's open top-level windows; a window created later asks ApplyStyleToWindow
// once it exists.
//
// The brush is owned here and replaced by the next ApplyStyle; callers use it while painting and
// keep no copy. UI thread only.
#pragma once

#include <windows.h>

namespace lumo::port::win32 {

// The background of our windows in the active style; null for the system look (the caller then
// paints with the system's window colour).
HBRUSH StyleBackgroundBrush();

// Gives `window` the title bar of the active style (dark or light) and repaints it.
void ApplyStyleToWindow(HWND window);

}  // namespace lumo::port::win32
