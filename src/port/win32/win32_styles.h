// What the win32 port's windows take from the active visual style. ApplyStyle (win32_ui.h) sets
// the palette and restyles the thread's open top-level windows; a window created later asks
// ApplyStyleToWindow once it exists.
//
// - Top-level windows: the background brush, the title bar (dark mode, and the caption, caption
//   text and border colours where the desktop window manager offers them) and the progress bars
//   among their children.
// - Dialogs: their procedures pass every message to StyleDialogMessage first, which answers the
//   control-colour messages (background, static text, edit boxes) and paints push buttons
//   through the buttons' custom-draw notifications.
// - Menus keep the system's look: the style never restyles them.
//
// With no style (the system look) all of this gives back the system's own drawing. The brushes
// are owned here and replaced by the next ApplyStyle; callers use them while painting and keep
// no copy. UI thread only.
#pragma once

#include <windows.h>

namespace lumo::port::win32 {

// The background of our windows in the active style; null for the system look (the caller then
// paints with the system's window colour).
HBRUSH StyleBackgroundBrush();

// Gives `window` the title bar of the active style, restyles its progress bars and repaints it.
void ApplyStyleToWindow(HWND window);

// Answers a dialog's control-colour and button custom-draw messages in the active style. True
// when the message was answered, with *result what the dialog procedure must return; false
// (always, with no style) when the dialog's own handling or the system's applies.
bool StyleDialogMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam,
                        INT_PTR* result);

}  // namespace lumo::port::win32
