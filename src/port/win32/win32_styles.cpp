#include "port/win32/win32_styles.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>

#include <optional>
#include <string>

#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {
namespace {

// Not in every SDK's headers: the dark title bar attribute of Windows 10 20H1 and later, and the
// number the Windows 10 builds before it answered to; the frame colours of Windows 11, with the
// value that gives a colour back to the system.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;
constexpr DWORD kBorderColor = 34;
constexpr DWORD kCaptionColor = 35;
constexpr DWORD kTextColor = 36;
constexpr COLORREF kSystemColor = 0xFFFFFFFF;

struct ActiveStyle {
  std::optional<StylePalette> palette;
  HBRUSH background = nullptr;
  HBRUSH field = nullptr;  // edit boxes
  Color field_color;
};

ActiveStyle& Active() {
  static ActiveStyle style;
  return style;
}

COLORREF ColorRefOf(Color color) { return static_cast<COLORREF>(color.Bgr()); }

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

void SetFrameColor(HWND window, DWORD attribute, COLORREF color) {
  DwmSetWindowAttribute(window, attribute, &color, sizeof(color));
}

// A progress bar draws the style's colours only without the system theme, which would ignore
// them; with no style it gets the theme and the default colours back.
void StyleProgressBar(HWND bar) {
  const std::optional<StylePalette>& palette = Active().palette;
  if (palette) {
    SetWindowTheme(bar, L"", L"");
    SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(ColorRefOf(palette->highlight)));
    SendMessageW(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(ColorRefOf(palette->window)));
  } else {
    SetWindowTheme(bar, nullptr, nullptr);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(CLR_DEFAULT));
    SendMessageW(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(CLR_DEFAULT));
  }
}

BOOL CALLBACK StyleChildControl(HWND child, LPARAM) {
  if (_wcsicmp(ClassOf(child).c_str(), PROGRESS_CLASSW) == 0) StyleProgressBar(child);
  return TRUE;
}

BOOL CALLBACK RestyleWindow(HWND window, LPARAM) {
  ApplyStyleToWindow(window);
  return TRUE;
}

bool IsPushButton(HWND control) {
  if (_wcsicmp(ClassOf(control).c_str(), L"Button") != 0) return false;
  const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

void FillWith(HDC dc, const RECT& rect, Color color) {
  SetDCBrushColor(dc, ColorRefOf(color));
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void FrameWith(HDC dc, const RECT& rect, Color color) {
  SetDCBrushColor(dc, ColorRefOf(color));
  FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Paints a push button in the palette's colours: the face (tinted with the highlight colour
// while the pointer is over it and more while it is pressed), a frame in the highlight colour
// for the default or focused button, the caption, and the focus rectangle when the keyboard
// cues are showing.
LRESULT PaintPushButton(const NMCUSTOMDRAW& draw, const StylePalette& palette) {
  if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  HWND button = draw.hdr.hwndFrom;
  HDC dc = draw.hdc;
  const LRESULT button_state = SendMessageW(button, BM_GETSTATE, 0, 0);
  const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0 || !IsWindowEnabled(button);
  const bool pressed = (draw.uItemState & CDIS_SELECTED) != 0 || (button_state & BST_PUSHED) != 0;
  const bool hot = (draw.uItemState & CDIS_HOT) != 0;
  const bool focused = (draw.uItemState & CDIS_FOCUS) != 0 || GetFocus() == button;
  const bool is_default = (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  const LRESULT cues = SendMessageW(button, WM_QUERYUISTATE, 0, 0);

  Color face = palette.button;
  if (disabled) {
    face = MixColors(palette.button, palette.window, 0.5);
  } else if (pressed) {
    face = MixColors(palette.button, palette.highlight, 0.45);
  } else if (hot) {
    face = MixColors(palette.button, palette.highlight, 0.22);
  }
  RECT rect = draw.rc;
  FillWith(dc, rect, face);
  const bool marked = !disabled && (is_default || focused);
  FrameWith(dc, rect, marked ? palette.highlight : palette.border);
  if (marked) {
    RECT inner = rect;
    InflateRect(&inner, -1, -1);
    FrameWith(dc, inner, palette.highlight);
  }

  const int length = GetWindowTextLengthW(button);
  std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
  caption.resize(static_cast<size_t>(GetWindowTextW(button, caption.data(), length + 1)));
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0));
  HGDIOBJ previous_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(
      dc, ColorRefOf(disabled ? MixColors(palette.button_text, face, 0.5) : palette.button_text));
  RECT text = rect;
  if (pressed) OffsetRect(&text, 1, 1);
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (cues & UISF_HIDEACCEL) format |= DT_HIDEPREFIX;
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, format);
  if (previous_font != nullptr) SelectObject(dc, previous_font);

  if (focused && !(cues & UISF_HIDEFOCUS)) {
    RECT focus = rect;
    InflateRect(&focus, -3, -3);
    SetTextColor(dc, ColorRefOf(palette.button_text));
    DrawFocusRect(dc, &focus);
  }
  return CDRF_SKIPDEFAULT;
}

}  // namespace

HBRUSH StyleBackgroundBrush() { return Active().background; }

void ApplyStyleToWindow(HWND window) {
  const std::optional<StylePalette>& palette = Active().palette;
  BOOL dark = palette && palette->dark ? TRUE : FALSE;
  // Each refused on systems without it (and under Wine): the frame then keeps the system's look.
  if (FAILED(DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark)))) {
    DwmSetWindowAttribute(window, kUseImmersiveDarkModeBefore20H1, &dark, sizeof(dark));
  }
  SetFrameColor(window, kCaptionColor, palette ? ColorRefOf(palette->caption) : kSystemColor);
  SetFrameColor(window, kTextColor, palette ? ColorRefOf(palette->caption_text) : kSystemColor);
  SetFrameColor(window, kBorderColor, palette ? ColorRefOf(palette->border) : kSystemColor);
  EnumChildWindows(window, StyleChildControl, 0);
  RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

bool StyleDialogMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  const ActiveStyle& style = Active();
  if (!style.palette) return false;
  const StylePalette& palette = *style.palette;
  switch (message) {
    case WM_CTLCOLORDLG:
      *result = reinterpret_cast<INT_PTR>(style.background);
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, ColorRefOf(palette.window_text));
      SetBkColor(dc, ColorRefOf(palette.window));
      *result = reinterpret_cast<INT_PTR>(style.background);
      return true;
    }
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, ColorRefOf(palette.window_text));
      SetBkColor(dc, ColorRefOf(style.field_color));
      *result = reinterpret_cast<INT_PTR>(style.field);
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header == nullptr || header->code != NM_CUSTOMDRAW || !IsPushButton(header->hwndFrom)) {
        return false;
      }
      const LRESULT answer =
          PaintPushButton(*reinterpret_cast<const NMCUSTOMDRAW*>(lparam), palette);
      // A dialog procedure answers notifications through its message result.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
      *result = TRUE;
      return true;
    }
    default:
      return false;
  }
}

Status ApplyStyle(const StylePalette* palette) {
  HBRUSH background = nullptr;
  HBRUSH field = nullptr;
  Color field_color;
  if (palette != nullptr) {
    field_color = FieldColor(*palette);
    background = CreateSolidBrush(ColorRefOf(palette->window));
    field = CreateSolidBrush(ColorRefOf(field_color));
    if (background == nullptr || field == nullptr) {
      if (background != nullptr) DeleteObject(background);
      if (field != nullptr) DeleteObject(field);
      return Status::IOError("win32: the style's brushes could not be made");
    }
  }
  ActiveStyle& active = Active();
  const ActiveStyle previous = active;
  active.palette = palette != nullptr ? std::optional<StylePalette>(*palette) : std::nullopt;
  active.background = background;
  active.field = field;
  active.field_color = field_color;
  EnumThreadWindows(GetCurrentThreadId(), RestyleWindow, 0);
  // The windows have repainted (or will, with the new brushes): the old ones are no longer drawn.
  if (previous.background != nullptr) DeleteObject(previous.background);
  if (previous.field != nullptr) DeleteObject(previous.field);
  return Status::Ok();
}

}  // namespace lumo::port::win32
