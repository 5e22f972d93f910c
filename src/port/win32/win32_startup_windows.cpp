// The two windows start-up shows before the main window exists: the password prompt (a modal
// dialog with one masked edit box) and the installer window (a small undecorated square with an
// animated busy indicator drawn with GDI).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "port/callback_guard.h"
#include "port/os/win32_text.h"
#include "port/win32/win32_dialog_support.h"
#include "port/win32/win32_styles.h"
#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {
namespace {

using os::Narrow;
using os::Widen;

constexpr double kPi = 3.14159265358979323846;

// ---- Password prompt -----------------------------------------------------------------------

constexpr int kPasswordEditId = 100;

// Lives on the stack of ShowPasswordPrompt and reaches the dialog procedure as a raw pointer, so
// it must outlast the modal loop. The edit box and both buttons draw with the font it owns.
struct PasswordPrompt {
  const PasswordPromptSpec* request = nullptr;
  MessageFont font;
};

// The system's own caption of a standard button (user32's MB_GetString: 0 OK, 1 Cancel) in the
// user's language, or `fallback` where the system has no such function.
std::wstring StandardButtonCaption(UINT index, const wchar_t* fallback) {
  using GetString = LPCWSTR(WINAPI*)(UINT);
  // GetModuleHandleW takes no reference on the library, so there is nothing to release afterwards.
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    if (auto get = reinterpret_cast<GetString>(
            reinterpret_cast<void*>(GetProcAddress(user32, "MB_GetString")))) {
      // A null or empty caption falls through to the fallback, so a button never ends up blank.
      if (LPCWSTR text = get(index); text != nullptr && *text != L'\0') return text;
    }
  }
  return fallback;
}

// Whether the portable code accepts the text typed so far; an error escaping it counts as no.
bool PasswordAccepted(const PasswordPrompt& prompt, HWND dialog) {
  // With no check supplied, no text is accepted and the prompt can end only through Cancel.
  if (!prompt.request->accepts) return false;
  HWND edit = GetDlgItem(dialog, kPasswordEditId);
  const int length = GetWindowTextLengthW(edit);
  // One extra character leaves room for the NUL that GetWindowTextW writes; its return value
  // excludes it, so the resize trims to the text really copied. Five typed characters give a
  // buffer of six, then a string of five. An empty box still gets checked, as an empty string.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), length + 1)));
  return CallGuarded(kWin32Port, "the password check", false,
                     [&] { return prompt.request->accepts(Narrow(text)); });
}

// Measures first, then creates and places the controls, and sizes the dialog last from the same
// numbers. The dialog must already exist with its owner set, because it is centred on that owner.
void LayOutPasswordPrompt(HWND dialog, PasswordPrompt* prompt) {
  const HFONT font = prompt->font.handle();
  const int margin = ScaleToDpi(24);
  const int edit_width = ScaleToDpi(257);
  const int edit_height = std::max(ScaleToDpi(21), prompt->font.LineHeight() + ScaleToDpi(8));
  const int button_gap = ScaleToDpi(8);
  const int button_height = std::max(ScaleToDpi(25), prompt->font.LineHeight() + ScaleToDpi(10));
  const std::wstring ok = StandardButtonCaption(0, L"OK");
  const std::wstring cancel = StandardButtonCaption(1, L"Cancel");
  // Both buttons share one width, so a long translated caption on either widens both instead of
  // being cut off.
  const int button_width =
      std::max<int>({ScaleToDpi(80), prompt->font.Measure(ok).cx + ScaleToDpi(24),
                     prompt->font.Measure(cancel).cx + ScaleToDpi(24)});
  // At 96 dots per inch with short captions this is max(257, 2 * 80 + 8) + 2 * 24 = 305. The edit
  // box is later stretched to the client width less both margins, so it also grows when the
  // buttons are the wider row.
  const int client_width = std::max(edit_width, 2 * button_width + button_gap) + 2 * margin;
  const int buttons_top = margin + edit_height + ScaleToDpi(16);
  const int client_height = buttons_top + button_height + ScaleToDpi(12);

  HWND edit =
      CreateControl(dialog, L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_PASSWORD | ES_AUTOHSCROLL,
                    WS_EX_CLIENTEDGE, kPasswordEditId, font);
  SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
  SetWindowPos(edit, nullptr, margin, margin, client_width - 2 * margin, edit_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  HWND ok_button =
      CreateControl(dialog, L"BUTTON", ok, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, IDOK, font);
  HWND cancel_button =
      CreateControl(dialog, L"BUTTON", cancel, WS_TABSTOP | BS_PUSHBUTTON, 0, IDCANCEL, font);
  // The buttons are placed leftwards from the right margin. With a client width of 305 and buttons
  // of 80, right is 281, OK starts at 113 and Cancel at 201.
  const int right = client_width - margin;
  SetWindowPos(ok_button, nullptr, right - 2 * button_width - button_gap, buttons_top, button_width,
               button_height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(cancel_button, nullptr, right - button_width, buttons_top, button_width,
               button_height, SWP_NOZORDER | SWP_NOACTIVATE);
  // Makes Enter send IDOK while the focus is in the edit box.
  SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
  SizeAndCentre(dialog, GetWindow(dialog, GW_OWNER), client_width, client_height);
  RequestRoundedCorners(dialog);
  SetFocus(edit);
}

// Messages sent before WM_INITDIALOG find no stored pointer, so prompt can be null here.
// StyleDialogMessage gets each message first and claims the colour and button drawing requests
// when a style is active.
INT_PTR CALLBACK PasswordPromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* prompt = reinterpret_cast<PasswordPrompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
  INT_PTR styled = 0;
  if (StyleDialogMessage(dialog, message, wparam, lparam, &styled)) return styled;
  switch (message) {
    case WM_INITDIALOG:
      // The local prompt was read before this store and is still null during this message, which
      // is why the layout takes its pointer from lparam.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      LayOutPasswordPrompt(dialog, reinterpret_cast<PasswordPrompt*>(lparam));
      ApplyStyleToWindow(dialog);
      return FALSE;  // the focus is in the edit box
    case WM_COMMAND:
      if (prompt == nullptr) break;
      // Every change of the text (a key typed, a paste) asks whether it is the password, so
      // the prompt closes as soon as it is, without Enter.
      if (LOWORD(wparam) == kPasswordEditId && HIWORD(wparam) == EN_CHANGE) {
        if (PasswordAccepted(*prompt, dialog)) EndDialog(dialog, kMrOk);
        return TRUE;
      }
      // Enter and Escape arrive from the dialog manager as IDOK and IDCANCEL with this same
      // notification code, so they pass this test like real clicks.
      if (HIWORD(wparam) != BN_CLICKED) break;
      if (LOWORD(wparam) == IDOK) {  // the button or Enter: only the password closes it
        if (PasswordAccepted(*prompt, dialog)) EndDialog(dialog, kMrOk);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {  // the button, Escape, the close box, Alt+F4
        EndDialog(dialog, kMrCancel);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// ---- Installer window ----------------------------------------------------------------------

constexpr wchar_t kInstallerClass[] = L"LumoInstallerWindow";
constexpr wchar_t kInstallerTitle[] = L"EdgeInstallerForm";
constexpr int kInstallerSize = 80;  // at 96 dots per inch
// Leaves 8 units free on each side of the 80 unit window. DrawIndicator takes a further 4 off the
// radius, giving 64 / 2 - 4 = 28.
constexpr int kIndicatorSize = 64;
constexpr int kCornerEllipse = 4;
constexpr UINT_PTR kAnimationTimer = 1;
// Each tick advances the phase by 0.04, so a full turn takes 25 ticks, nominally one second.
constexpr UINT kAnimationMilliseconds = 40;
// The indicator is drawn this many times larger and shrunk with averaging, which smooths the
// edges GDI would otherwise draw jagged.
constexpr int kSupersample = 3;

// Owns one top-level window whose user data points back at this object, so the object must stay at
// one address while the window exists. The timer advances phase_ and invalidates the window, and
// the paint that follows draws the indicator from phase_.
class Win32InstallerWindow : public InstallerWindow {
 public:
  explicit Win32InstallerWindow(const InstallerWindowSpec& request) : look_(request) {}
  // The back pointer is cleared before DestroyWindow, so messages sent during destruction find no
  // object. Windows lets only the creating thread destroy a window, so this must run on the thread
  // that called Open. After a failed Open there is nothing to undo.
  ~Win32InstallerWindow() override {
    if (window_ == nullptr) return;
    KillTimer(window_, kAnimationTimer);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  Win32InstallerWindow(const Win32InstallerWindow&) = delete;
  Win32InstallerWindow& operator=(const Win32InstallerWindow&) = delete;

  bool Open() {
    if (!RegisterWindowClass()) return false;
    size_ = ScaleToDpi(kInstallerSize);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // Without an owner window the primary monitor is used. Centring uses the work area, which
    // excludes the taskbar: a width of 1920 from 0 and a size of 80 put the left edge at 920.
    GetMonitorInfoW(MonitorFromWindow(OwnerWindow(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // A tool window: its caption must never show, not even on a taskbar button.
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kInstallerClass, kInstallerTitle,
                              WS_POPUP, work.left + (work.right - work.left - size_) / 2,
                              work.top + (work.bottom - work.top - size_) / 2, size_, size_,
                              nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return false;
    // Clipped to a square with slightly rounded corners; once set, the system owns the region.
    if (HRGN region =
            CreateRoundRectRgn(0, 0, size_ + 1, size_ + 1, kCornerEllipse, kCornerEllipse)) {
      // A region the system refused still belongs to this code and has to be deleted here.
      if (!SetWindowRgn(window_, region, TRUE)) DeleteObject(region);
    }
    RequestRoundedCorners(window_);
    // With no callback the ticks come as WM_TIMER messages, so the animation moves only while this
    // thread dispatches messages.
    SetTimer(window_, kAnimationTimer, kAnimationMilliseconds, nullptr);
    ShowWindow(window_, SW_SHOW);
    // Paints the first frame at once instead of waiting for the message loop.
    UpdateWindow(window_);
    return true;
  }

 private:
  static bool RegisterWindowClass() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DROPSHADOW;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    window_class.lpszClassName = kInstallerClass;
    // The class stays registered after a window is gone, so a later Open finds it already there,
    // and that counts as success.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      // WM_NCCREATE carries the pointer given to CreateWindowExW. A few messages can come before
      // it, so self may be null below.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32InstallerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_CLOSE:
        return 0;  // never closes: only its owner destroys it
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
      case WM_TIMER:
        if (self != nullptr && wparam == kAnimationTimer) {
          self->phase_ += 0.04;
          // Subtracting instead of resetting to zero keeps any excess, so the motion does not jerk
          // at the wrap.
          if (self->phase_ >= 1.0) self->phase_ -= 1.0;
          InvalidateRect(window, nullptr, FALSE);
          return 0;
        }
        break;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint runs even without an object, because it validates the update region;
        // otherwise Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        if (self != nullptr) self->Paint(dc);
        EndPaint(window, &paint);
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void Paint(HDC target) const {
    const int big = size_ * kSupersample;
    HDC dc = CreateCompatibleDC(target);
    // Made from the target, because a new memory context holds a monochrome bitmap and one
    // compatible with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(target, big, big);
    if (dc == nullptr || bitmap == nullptr) {
      if (bitmap != nullptr) DeleteObject(bitmap);
      if (dc != nullptr) DeleteDC(dc);
      return;
    }
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    DrawIndicator(dc, big);
    SetStretchBltMode(target, HALFTONE);
    // Windows requires the brush origin to be set again after switching to HALFTONE, or the brush
    // may be misaligned.
    SetBrushOrgEx(target, 0, 0, nullptr);
    StretchBlt(target, 0, 0, size_, size_, dc, 0, 0, big, big, SRCCOPY);
    // A bitmap cannot be deleted while selected into a context, so the old one goes back first.
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }

  // The background and the indicator on a square of `side` pixels.
  void DrawIndicator(HDC dc, int side) const {
    const Color background_color = look_.background_color;
    const Color shade_color = look_.indicator_color == 0 ? kBlack : kWhite;
    const COLORREF background = static_cast<COLORREF>(background_color.Bgr());
    const COLORREF shade = static_cast<COLORREF>(shade_color.Bgr());
    // Converts design units to pixels of the enlarged bitmap. For an 80 pixel window side is 240,
    // so scale is 3 and the radius below is 84.
    const double scale = static_cast<double>(side) / kInstallerSize;
    RECT all{0, 0, side, side};
    HBRUSH fill = CreateSolidBrush(background);
    FillRect(dc, &all, fill);
    DeleteObject(fill);

    const double cx = side / 2.0;
    const double cy = side / 2.0;
    const double radius = (kIndicatorSize / 2.0 - 4) * scale;
    // The quarter turn taken off puts phase 0 at the top; phase 0.25 gives angle 0, the right-hand
    // side.
    const double angle = phase_ * 2 * kPi - kPi / 2;
    auto at = [&](double r, double a, int* x, int* y) {
      *x = static_cast<int>(std::lround(cx + r * std::cos(a)));
      *y = static_cast<int>(std::lround(cy + r * std::sin(a)));
    };
    auto box = [&](double r) {
      return RECT{static_cast<LONG>(std::lround(cx - r)), static_cast<LONG>(std::lround(cy - r)),
                  static_cast<LONG>(std::lround(cx + r)), static_cast<LONG>(std::lround(cy + r))};
    };
    // Screen y grows downwards, so clockwise here is the direction of growing angles.
    SetArcDirection(dc, AD_CLOCKWISE);
    switch (look_.indicator_type) {
      case 1: {  // a rotating quarter sector
        HBRUSH brush = CreateSolidBrush(shade);
        HGDIOBJ old_brush = SelectObject(dc, brush);
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
        const RECT r = box(radius);
        int x1, y1, x2, y2;
        // The pie runs clockwise from the first point to the second, so at phase 0 it covers the
        // quarter from the top to the right.
        at(radius, angle, &x1, &y1);
        at(radius, angle + kPi / 2, &x2, &y2);
        Pie(dc, r.left, r.top, r.right, r.bottom, x1, y1, x2, y2);
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(brush);
        break;
      }
      case 2: {  // a faint ring with a moving quarter drawn solid
        const int width = static_cast<int>(std::lround(6 * scale));
        // A pen draws centred on its path, so the ring moves in by half the pen's width: at scale
        // 3 the width is 18, the path radius 75 and the outer edge 84 again.
        const double ring = radius - 3 * scale;
        const RECT r = box(ring);
        HPEN faint = CreatePen(PS_SOLID, width,
                               MixColors(background_color, shade_color, 0.3).Bgr());
        HGDIOBJ old_pen = SelectObject(dc, faint);
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
        HPEN solid = CreatePen(PS_SOLID, width, shade);
        // The pen returned here is the faint one, already held by name. Restoring old_pen later
        // releases the solid one, so both can then be deleted.
        SelectObject(dc, solid);
        int x1, y1, x2, y2;
        at(ring, angle, &x1, &y1);
        at(ring, angle + kPi / 2, &x2, &y2);
        Arc(dc, r.left, r.top, r.right, r.bottom, x1, y1, x2, y2);
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(solid);
        DeleteObject(faint);
        break;
      }
      default: {  // dots moving round the circle, each easing in and out, the leader first
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
        // Counts down so the leader, dot 0, is drawn last and lies on top where the dots bunch
        // together.
        for (int i = 4; i >= 0; --i) {
          const double t = phase_ - i * 0.045;
          // The speed follows 1 - cos(2 * pi * t): zero at the top and double at the bottom. At t
          // = 0.25 the result is about 0.09 of a turn, not a quarter. Adding 1 to t adds exactly 1
          // here, so negative t and the wrap of phase_ cause no jump.
          const double eased = t - std::sin(2 * kPi * t) / (2 * kPi);
          int x, y;
          at(radius, eased * 2 * kPi - kPi / 2, &x, &y);
          HBRUSH brush = CreateSolidBrush(
              MixColors(background_color, shade_color, 1.0 - i * 0.15).Bgr());
          HGDIOBJ old_brush = SelectObject(dc, brush);
          const int dot = static_cast<int>(std::lround(3.5 * scale));
          Ellipse(dc, x - dot, y - dot, x + dot + 1, y + dot + 1);
          SelectObject(dc, old_brush);
          DeleteObject(brush);
        }
        SelectObject(dc, old_pen);
        break;
      }
    }
  }

  InstallerWindowSpec look_;
  HWND window_ = nullptr;
  int size_ = kInstallerSize;
  // Position in the current turn, starting at 0 and wrapped at 1 by the timer; painting only reads
  // it.
  double phase_ = 0;
};

}  // namespace

// Blocks until the dialog ends, so the local prompt and the caller's request stay valid
// throughout. Any result other than kMrOk, including a failure to show the dialog, counts as
// cancelled.
ModalResult ShowPasswordPrompt(const PasswordPromptSpec& request) {
  PasswordPrompt prompt;
  prompt.request = &request;
  const INT_PTR ended = RunModalDialog(OwnerWindow(), Widen(request.caption), PasswordPromptProc,
                                       reinterpret_cast<LPARAM>(&prompt));
  return ended == kMrOk ? kMrOk : kMrCancel;
}

// Returns null when the window class or the window cannot be made. Otherwise the caller owns the
// result, and destroying it is what closes the window.
std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec& request) {
  auto window = std::make_unique<Win32InstallerWindow>(request);
  if (!window->Open()) return nullptr;
  return window;
}

}  // namespace lumo::port::win32
