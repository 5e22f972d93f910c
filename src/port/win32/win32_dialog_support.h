// What the win32 port's own small modal windows share (the message dialog and the password
// prompt): the system's message font, sizes scaled to the screen's resolution, a modal run of
// an empty dialog whose controls the caller creates, centring, and the rounded corners the
// desktop window manager gives where it can.
//
// Windows builds only; user-interface thread. A MessageFont owns its font handle; the windows
// a modal run creates belong to that run and are gone when it returns.
#pragma once

#include <windows.h>

#include <string>

namespace lumo::port::win32 {

// The font the system uses for message boxes (SPI_GETNONCLIENTMETRICS), released when
// destroyed; falls back to the stock GUI font when the system answers nothing.
class MessageFont {
 public:
  MessageFont();
  ~MessageFont();
  MessageFont(const MessageFont&) = delete;
  MessageFont& operator=(const MessageFont&) = delete;

  HFONT handle() const { return font_; }
  // The width and height of `text` on one line, in pixels.
  SIZE Measure(const std::wstring& text) const;
  // The height of `text` broken into lines no wider than `width`, and the widest line.
  SIZE MeasureWrapped(const std::wstring& text, int width) const;
  int LineHeight() const { return line_height_; }

 private:
  HFONT font_ = nullptr;
  bool owned_ = false;
  int line_height_ = 16;
};

// `pixels` at 96 dots per inch, scaled to the screen's resolution.
int ScaleToDpi(int pixels);

// A child control of `parent` with the given class, text, style and id, in `font`.
HWND CreateControl(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                   DWORD ex_style, int id, HFONT font);

// Runs an empty modal dialog titled `title` with `procedure` (which creates its controls in
// WM_INITDIALOG from `param`) and answers what it passed to EndDialog, or -1 when the dialog
// could not be created. The owner is disabled while it runs; without an owner the dialog gets
// a taskbar button and comes to the front.
INT_PTR RunModalDialog(HWND owner, const std::wstring& title, DLGPROC procedure, LPARAM param);

// Gives `window` a client area of width × height and centres it on `owner` (when it is a
// visible, not minimised window) or on the work area of the owner's or the primary monitor.
void SizeAndCentre(HWND window, HWND owner, int width, int height);

// Asks the desktop window manager for rounded corners; systems without them ignore it.
void RequestRoundedCorners(HWND window);

}  // namespace lumo::port::win32
