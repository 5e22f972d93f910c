// The win32 message dialog under Wine, answered from a second thread the way a user answers
// it: a button found by its caption and clicked, Enter, Escape, the close box. Each case checks
// what the dialog shows (title, buttons in order, icon) and what it answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "port/os/win32_text.h"
#include "port/win32/win32_ui.h"
#include "port/win32/dialogs/dialog_driver.h"

namespace lumo::port::win32 {
namespace {

using namespace win32_test;  // NOLINT(google-build-using-namespace): the folder's driver

enum class Answer { kClick, kEnter, kEscape, kCloseBox };

// One dialog to show and one way to answer it. The name also becomes part of the window title, so
// it must stay distinct for each row.
struct Case {
  const char* name;
  DialogType type;
  std::vector<MessageDialogButton> buttons;
  // Counted from zero: index 1 of Yes, No, Cancel makes Enter answer kMrNo.
  size_t default_button;
  // What Escape and the close box answer. It need not belong to a button: one row uses kMrClose,
  // which none of its buttons carries.
  ModalResult escape_result;
  Answer answer;
  std::string click;  // the caption of the button clicked (kClick)
  ModalResult expected;
};

// The third field is what the dialog answers, independent of the kind and the caption.
const MessageDialogButton kAccept{DialogButton::kYes, "Accept", kMrYes};
const MessageDialogButton kCancel{DialogButton::kCancel, "Cancel", kMrCancel};
const MessageDialogButton kYes{DialogButton::kYes, "Yes", kMrYes};
const MessageDialogButton kNo{DialogButton::kNo, "No", kMrNo};
const MessageDialogButton kRetry{DialogButton::kRetry, "Retry", kMrRetry};

// clang-format off
const Case kCases[] = {
    {"error with its one button", DialogType::kError, {kAccept}, 0, kMrCancel, Answer::kClick,
     "Accept", kMrYes},
    {"confirmation, the second button", DialogType::kConfirmation, {kAccept, kCancel}, 0,
     kMrCancel, Answer::kClick, "Cancel", kMrCancel},
    {"Enter answers the default button", DialogType::kConfirmation, {kAccept, kCancel}, 0,
     kMrCancel, Answer::kEnter, "", kMrYes},
    {"a default button other than the first", DialogType::kWarning, {kYes, kNo, kCancel}, 1,
     kMrCancel, Answer::kEnter, "", kMrNo},
    {"the last of three buttons", DialogType::kWarning, {kYes, kNo, kRetry}, 0, kMrCancel,
     Answer::kClick, "Retry", kMrRetry},
    {"Escape answers the escape result", DialogType::kConfirmation, {kYes, kNo}, 0, kMrClose,
     Answer::kEscape, "", kMrClose},
    {"the close box answers the escape result", DialogType::kInformation, {kYes, kNo}, 1, kMrNo,
     Answer::kCloseBox, "", kMrNo},
    {"a dialog without buttons closes with Escape", DialogType::kCustom, {}, 0, kMrCancel,
     Answer::kEscape, "", kMrCancel},
    {"non-ASCII captions", DialogType::kConfirmation,
     {{DialogButton::kYes, "接受", kMrYes}, {DialogButton::kCancel, "取消", kMrCancel}}, 0,
     kMrCancel, Answer::kClick, "取消", kMrCancel},
    {"a button that answers something else than its kind", DialogType::kCustom,
     {{DialogButton::kOk, "Later", kMrIgnore}, {DialogButton::kCancel, "Now", kMrAll}}, 0,
     kMrCancel, Answer::kClick, "Now", kMrAll},
};
// clang-format on

const wchar_t* ExpectedIcon(DialogType type) {
  switch (type) {
    case DialogType::kWarning:
      return IDI_WARNING;
    case DialogType::kError:
      return IDI_ERROR;
    case DialogType::kInformation:
      return IDI_INFORMATION;
    case DialogType::kConfirmation:
      return IDI_QUESTION;
    // Custom dialogs have no icon and leave the switch for the null below.
    case DialogType::kCustom:
      break;
  }
  return nullptr;
}

// The icon a dialog shows: the image of its icon control, or null without one.
HICON ShownIcon(HWND dialog) {
  for (HWND control : Children(dialog, L"Static")) {
    // Text labels and icon controls share the class Static. The type is a number within the masked
    // bits, not a flag, so it has to be compared as a whole.
    if ((GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      return reinterpret_cast<HICON>(Send(control, STM_GETICON));
    }
  }
  return nullptr;
}

// The captions of the dialog's buttons from left to right.
std::vector<std::wstring> ButtonRow(HWND dialog) {
  // Children answers in z-order, which need not be the order on screen, so each caption is paired
  // with its left edge and sorted by it. This assumes that all buttons stand in a single row.
  std::vector<std::pair<LONG, std::wstring>> row;
  for (HWND button : Children(dialog, L"Button")) {
    RECT rect;
    GetWindowRect(button, &rect);
    row.emplace_back(rect.left, WindowText(button));
  }
  std::sort(row.begin(), row.end());
  std::vector<std::wstring> captions;
  for (const auto& [left, caption] : row) captions.push_back(caption);
  return captions;
}

TEST(Win32MessageDialog, ShowsTheRequestAndAnswersAsTheUserChose) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MessageDialogSpec request;
    // A title of its own for each case keeps a responder from acting on another case's window.
    request.caption = std::string("Lumo test: ") + c.name;
    request.text = "A message that says what happened.\nAnd a second line.";
    request.type = c.type;
    request.buttons = c.buttons;
    request.default_button = c.default_button;
    request.escape_result = c.escape_result;

    std::vector<std::wstring> shown_buttons;
    HICON shown_icon = nullptr;
    std::wstring shown_text;
    bool clicked = false;
    ModalResult result;
    {
      DialogResponder responder(os::Widen(request.caption), [&](HWND dialog) {
        // Everything shown is read before the answer is given, because the answer may destroy the
        // dialog.
        shown_buttons = ButtonRow(dialog);
        shown_icon = ShownIcon(dialog);
        for (HWND label : Children(dialog, L"Static")) {
          // Skips controls without text, such as an icon; of several labels with text the last
          // would win.
          if (!WindowText(label).empty()) shown_text = WindowText(label);
        }
        switch (c.answer) {
          case Answer::kClick:
            // The caption must match exactly. A missing button leaves clicked false, which is
            // reported after the dialog has closed.
            if (HWND button = FindButton(dialog, os::Widen(c.click))) {
              clicked = true;
              Click(button);
            }
            break;
          case Answer::kEnter:
            // The key goes to the dialog itself, not to a button, so the answer depends on the
            // request's default button.
            PressKey(dialog, VK_RETURN);
            break;
          case Answer::kEscape:
            PressKey(dialog, VK_ESCAPE);
            break;
          case Answer::kCloseBox:
            // The system command that the title bar's close box issues, rather than a bare
            // WM_CLOSE.
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        // With no button to click, closing here spares the responder its 10 second wait before it
        // cancels the dialog.
        if (c.answer == Answer::kClick && !clicked) PostMessageW(dialog, WM_CLOSE, 0, 0);
      });
      result = ShowMessageDialog(request, nullptr);
      ASSERT_TRUE(responder.found());
    }
    EXPECT_EQ(result, c.expected);
    if (c.answer == Answer::kClick) {
      EXPECT_TRUE(clicked) << "no button captioned " << c.click;
    }
    std::vector<std::wstring> expected_buttons;
    for (const MessageDialogButton& button : c.buttons) {
      expected_buttons.push_back(os::Widen(button.caption));
    }
    // Compares order as well as captions; the row without buttons expects an empty list.
    EXPECT_EQ(shown_buttons, expected_buttons);
    EXPECT_EQ(shown_text, os::Widen(request.text));
    const wchar_t* icon = ExpectedIcon(c.type);
    // The system's predefined icons are shared, so loading one again gives the same handle and
    // comparing handles is enough.
    EXPECT_EQ(shown_icon, icon != nullptr ? LoadIconW(nullptr, icon) : nullptr);
  }
}

// The owner cannot be used while the dialog runs, and can again afterwards.
TEST(Win32MessageDialog, DisablesItsOwnerWhileItRuns) {
  // STATIC is a predefined class, so none has to be registered. The owner is a visible window of
  // the same thread, so its title must differ from the dialog's or the responder could pick it.
  HWND owner =
      CreateWindowExW(0, L"STATIC", L"Lumo test owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                      400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  MessageDialogSpec request;
  request.caption = "Lumo test: owned dialog";
  request.text = "Owned.";
  request.buttons = {kAccept};
  // This and dialog_owner start with values the checks below refuse, so the test fails if the
  // action never ran.
  bool owner_enabled_during = true;
  HWND dialog_owner = nullptr;
  ModalResult result;
  {
    DialogResponder responder(L"Lumo test: owned dialog", [&](HWND dialog) {
      // Taken before the click, while the dialog is certain to be still open.
      owner_enabled_during = IsWindowEnabled(owner) != FALSE;
      dialog_owner = GetWindow(dialog, GW_OWNER);
      Click(FindButton(dialog, L"Accept"));
    });
    result = ShowMessageDialog(request, owner);
  }
  EXPECT_EQ(result, kMrYes);
  EXPECT_FALSE(owner_enabled_during);
  EXPECT_EQ(dialog_owner, owner);
  // The owner must be usable again by the time the call returns, not at some later message.
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

// An ampersand in a caption is shown as itself, not taken as a keyboard shortcut's mark.
TEST(Win32MessageDialog, ShowsAmpersandsLiterally) {
  MessageDialogSpec request;
  request.caption = "Lumo test: ampersands";
  request.text = "Save & exit?";
  request.buttons = {{DialogButton::kYes, "Save & exit", kMrYes}, kCancel};
  std::wstring label;
  ModalResult result;
  {
    DialogResponder responder(L"Lumo test: ampersands", [&](HWND dialog) {
      for (HWND control : Children(dialog, L"Static")) {
        if (!WindowText(control).empty()) label = WindowText(control);
      }
      // The button's window text holds the doubled form, which a button draws as a single
      // ampersand, so the search needs it doubled too. The label keeps its text as given.
      Click(FindButton(dialog, L"Save && exit"));
    });
    result = ShowMessageDialog(request, nullptr);
  }
  EXPECT_EQ(result, kMrYes);
  EXPECT_EQ(label, L"Save & exit?");  // a static text without prefix processing
}

}  // namespace
}  // namespace lumo::port::win32
