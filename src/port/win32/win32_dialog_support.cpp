/*
 * Measures text in the message font, scales sizes and builds dialogs and controls that start
 * without a useful size or place. RunModalDialog blocks while the caller's procedure does the
 * layout: it measures, creates controls with CreateControl, positions them and then calls
 * SizeAndCentre, because the template carries no dimensions. Each measuring method borrows the
 * screen's device context, selects font_ into it and puts the old font back before releasing it.
 */
#include "port/win32/win32_dialog_support.h"

#include <dwmapi.h>

#include <vector>

namespace lumo::port::win32 {
namespace {

// The desktop window manager's corner attribute and its "round" preference, which older
// headers do not declare.
constexpr DWORD kWindowCornerPreference = 33;
constexpr DWORD kCornerRound = 2;

}  // namespace

// owned_ becomes true only for a font created here; the stock fallback belongs to the system. If
// the metrics cannot be read, line_height_ keeps its initial 16.
MessageFont::MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    owned_ = font_ != nullptr;
  }
  if (font_ == nullptr) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW text_metrics{};
  if (GetTextMetricsW(dc, &text_metrics)) line_height_ = text_metrics.tmHeight;
  // A font still selected into a device context cannot be deleted properly, so the old one goes
  // back first.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

MessageFont::~MessageFont() {
  if (owned_) DeleteObject(font_);
}

SIZE MessageFont::Measure(const std::wstring& text) const {
  // Empty text skips the measuring call and keeps this start value: no width, but a full line's
  // height.
  SIZE size{0, line_height_};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_);
  if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size;
}

SIZE MessageFont::MeasureWrapped(const std::wstring& text, int width) const {
  // DT_CALCRECT draws nothing; it rewrites this rectangle, extending the bottom to the text's
  // height and fitting the right edge to the widest line.
  RECT rect{0, 0, width, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_);
  // The flags of a static text control, so that the measure matches what it draws.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// 96 dpi leaves the value as it is; at 144 dpi 12 becomes 18. MulDiv rounds to the nearest pixel,
// so 25 at 120 dpi (31.25) gives 31. Without a usable resolution 96 is assumed.
int ScaleToDpi(int pixels) {
  HDC dc = GetDC(nullptr);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  return MulDiv(pixels, dpi > 0 ? dpi : 96, 96);
}

HWND CreateControl(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                   DWORD ex_style, int id, HFONT font) {
  // The control starts with zero size, and the caller places it after measuring. For a child
  // window the menu parameter carries the control's id.
  HWND control = CreateWindowExW(
      ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr && font != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return control;
}

INT_PTR RunModalDialog(HWND owner, const std::wstring& title, DLGPROC procedure, LPARAM param) {
  // An in-memory template: no menu, the system's dialog class, the title, no controls. The
  // template must start on a DWORD boundary, which the vector's allocation gives.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 2, 0);
  // DLGTEMPLATE takes 18 bytes, so 9 words, and the two zero words after it mean "no menu" and
  // "default dialog class". The title must follow directly. Without DS_SETFONT no font fields come
  // after its NUL.
  words.insert(words.end(), title.begin(), title.end());
  words.push_back(0);
  auto* dialog_template = reinterpret_cast<DLGTEMPLATE*>(words.data());
  dialog_template->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
  dialog_template->dwExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  if (owner == nullptr) dialog_template->dwExtendedStyle |= WS_EX_APPWINDOW;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog_template, owner, procedure,
                                 param);
}

void SizeAndCentre(HWND window, HWND owner, int width, int height) {
  // Starts as the wanted client area and grows by the borders and caption that the window's own
  // styles call for.
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const int outer_width = frame.right - frame.left;
  const int outer_height = frame.bottom - frame.top;

  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT area = monitor.rcWork;
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
  int left = area.left + (area.right - area.left - outer_width) / 2;
  int top = area.top + (area.bottom - area.top - outer_height) / 2;
  // Never beyond the monitor's work area, where the title bar could not be reached.
  const RECT& work = monitor.rcWork;
  // Right and bottom are corrected first, left and top last, so a window larger than the work area
  // still shows its top left corner. With a work area of 0 to 1920, a 400 wide window at 1650
  // moves to 1520; a 2000 wide one ends at 0.
  if (left + outer_width > work.right) left = work.right - outer_width;
  if (top + outer_height > work.bottom) top = work.bottom - outer_height;
  if (left < work.left) left = work.left;
  if (top < work.top) top = work.top;
  SetWindowPos(window, nullptr, left, top, outer_width, outer_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void RequestRoundedCorners(HWND window) {
  const DWORD preference = kCornerRound;
  DwmSetWindowAttribute(window, kWindowCornerPreference, &preference, sizeof(preference));
}

}  // namespace lumo::port::win32
