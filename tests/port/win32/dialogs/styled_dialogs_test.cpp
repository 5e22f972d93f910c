// The visual style on the win32 port's dialogs under Wine: with a palette active, the message
// dialog and the password prompt paint their background, their push buttons and their edit box
// in the palette's colours and answer their controls' colour questions with them; with the
// system look again, the dialog background is the system's. The test program runs with the
// runtime's manifest, so the buttons are the Common Controls 6 ones the runtime gets.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/win32/win32_ui.h"
#include "port/win32/dialogs/dialog_driver.h"

namespace lumo::port::win32 {
namespace {

using namespace win32_test;  // NOLINT(google-build-using-namespace): the folder's driver

COLORREF Gdi(Color color) { return RGB(color.red(), color.green(), color.blue()); }

StylePalette DarkPalette() {
  StylePalette palette;
  palette.name = "Test Dark";
  palette.window = Color::FromRgb(0x202428);
  palette.window_text = Color::FromRgb(0xE0E4E8);
  palette.button = Color::FromRgb(0x3A4048);
  palette.button_text = Color::FromRgb(0xF0F0F0);
  palette.highlight = Color::FromRgb(0x2E86DE);
  palette.highlight_text = Color::FromRgb(0xFFFFFF);
  palette.caption = Color::FromRgb(0x101418);
  palette.caption_text = Color::FromRgb(0xFFFFFF);
  palette.border = Color::FromRgb(0x5A6068);
  palette.dark = true;
  return palette;
}

// A pixel of `window`'s client area once the window (on the dialog's thread) has repainted.
COLORREF PixelOf(HWND window, int x, int y) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pause(100);
  HDC dc = GetDC(window);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return pixel;
}

// What the dialog answers a control's colour question: the brush's colour and the text colour
// it sets, read back from a scratch device context.
struct ControlColours {
  COLORREF brush = CLR_INVALID;
  COLORREF text = CLR_INVALID;
};

ControlColours AskColours(HWND dialog, UINT message, HWND control) {
  ControlColours colours;
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  auto brush = reinterpret_cast<HBRUSH>(
      Send(dialog, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  LOGBRUSH info{};
  if (brush != nullptr && GetObjectW(brush, sizeof(info), &info) == sizeof(info)) {
    colours.brush = info.lbColor;
  }
  colours.text = GetTextColor(dc);
  DeleteDC(dc);
  return colours;
}

// The pointer away from every dialog, so that no button is drawn hot.
void ParkPointer() { SetCursorPos(0, 0); }

TEST(Win32StyledDialogs, TheMessageDialogPaintsInThePaletteAndReturnsToTheSystemLook) {
  ParkPointer();
  const StylePalette palette = DarkPalette();
  ASSERT_TRUE(ApplyStyle(&palette).ok());

  MessageDialogSpec request;
  request.caption = "Lumo test: styled message";
  request.text = "Styled text.";
  request.type = DialogType::kConfirmation;
  request.buttons = {{DialogButton::kYes, "Yes", kMrYes}, {DialogButton::kNo, "No", kMrNo}};
  request.default_button = 0;

  COLORREF background = CLR_INVALID, yes_face = CLR_INVALID, yes_frame = CLR_INVALID,
           no_face = CLR_INVALID, no_frame = CLR_INVALID;
  ControlColours label;
  {
    DialogResponder responder(L"Lumo test: styled message", [&](HWND dialog) {
      background = PixelOf(dialog, 2, 2);
      HWND yes = FindButton(dialog, L"Yes");
      HWND no = FindButton(dialog, L"No");
      RECT rect{};
      GetClientRect(no, &rect);
      yes_face = PixelOf(yes, 5, rect.bottom / 2);
      yes_frame = PixelOf(yes, 0, rect.bottom / 2);
      no_face = PixelOf(no, 5, rect.bottom / 2);
      no_frame = PixelOf(no, 0, rect.bottom / 2);
      for (HWND control : Children(dialog, L"Static")) {
        if (!WindowText(control).empty()) label = AskColours(dialog, WM_CTLCOLORSTATIC, control);
      }
      Click(no);
    });
    EXPECT_EQ(ShowMessageDialog(request, nullptr), kMrNo);
    EXPECT_TRUE(responder.found());
  }
  EXPECT_EQ(background, Gdi(palette.window));
  EXPECT_EQ(label.brush, Gdi(palette.window));
  EXPECT_EQ(label.text, Gdi(palette.window_text));
  // The default (and focused) button is framed in the highlight colour, the other one in the
  // border colour; both faces are the button colour.
  EXPECT_EQ(yes_face, Gdi(palette.button));
  EXPECT_EQ(yes_frame, Gdi(palette.highlight));
  EXPECT_EQ(no_face, Gdi(palette.button));
  EXPECT_EQ(no_frame, Gdi(palette.border));

  ASSERT_TRUE(ApplyStyle(nullptr).ok());
  request.caption = "Lumo test: unstyled message";
  {
    DialogResponder responder(L"Lumo test: unstyled message", [&](HWND dialog) {
      background = PixelOf(dialog, 2, 2);
      Click(FindButton(dialog, L"No"));
    });
    EXPECT_EQ(ShowMessageDialog(request, nullptr), kMrNo);
  }
  EXPECT_EQ(background, GetSysColor(COLOR_BTNFACE));
}

TEST(Win32StyledDialogs, ThePasswordPromptsEditBoxTakesTheFieldColour) {
  ParkPointer();
  const StylePalette palette = DarkPalette();
  ASSERT_TRUE(ApplyStyle(&palette).ok());

  PasswordPromptSpec request;
  request.caption = "Lumo test: styled password";
  request.accepts = [](const std::string&) { return false; };
  COLORREF background = CLR_INVALID, field = CLR_INVALID;
  ControlColours edit_colours;
  {
    DialogResponder responder(L"Lumo test: styled password", [&](HWND dialog) {
      background = PixelOf(dialog, 2, 2);
      const std::vector<HWND> edits = Children(dialog, L"Edit");
      if (!edits.empty()) {
        field = PixelOf(edits.front(), 2, 2);
        edit_colours = AskColours(dialog, WM_CTLCOLOREDIT, edits.front());
      }
      PressKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(ShowPasswordPrompt(request), kMrCancel);
  }
  ASSERT_TRUE(ApplyStyle(nullptr).ok());

  const COLORREF expected_field = Gdi(FieldColor(palette));
  EXPECT_EQ(background, Gdi(palette.window));
  EXPECT_EQ(field, expected_field);
  EXPECT_EQ(edit_colours.brush, expected_field);
  EXPECT_EQ(edit_colours.text, Gdi(palette.window_text));
}

}  // namespace
}  // namespace lumo::port::win32
