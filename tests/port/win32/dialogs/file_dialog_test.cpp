// The win32 file dialogs: the texts handed to and read back from the common dialogs, and Wine's
// own save and open dialogs driven from a second thread (a name typed into the file-name box,
// then OK or Cancel).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "port/os/win32_text.h"
#include "port/win32/win32_dialog_text.h"
#include "port/win32/win32_ui.h"
#include "test_support.h"
#include "port/win32/dialogs/dialog_driver.h"

namespace lumo::port::win32 {
namespace {

using namespace win32_test;  // NOLINT(google-build-using-namespace): the folder's driver

// A wide literal with its embedded NULs, without the terminator the compiler adds.
template <size_t N>
std::wstring Nuls(const wchar_t (&text)[N]) {
  // N counts the closing NUL of the literal, so N - 1 drops just that one: L"\0\0" has N = 3 and
  // gives a string of two NULs. Building from the pointer alone would stop at the first embedded
  // NUL.
  return std::wstring(text, N - 1);
}

TEST(Win32FileDialogText, FilterListPairsNamesAndPatterns) {
  // Without filters the text is wholly empty; the closing NULs belong to a list with at least one
  // pair.
  EXPECT_EQ(FileDialogFilterText({}), L"");
  // Every name and every pattern ends in a NUL, and one more NUL ends the list.
  const std::wstring expected = Nuls(L"Images (*.png)\0*.png;*.PNG\0Todo\0*.*\0\0");
  EXPECT_EQ(FileDialogFilterText({{"Images (*.png)", "*.png;*.PNG"}, {"Todo", "*.*"}}), expected);
  // The UTF-8 bytes C3 BC become the single character U+00FC in the name and in the pattern alike,
  // so both halves are converted.
  EXPECT_EQ(FileDialogFilterText({{"Bilder \xC3\xBC", "*.b\xC3\xBC"}}),
            Nuls(L"Bilder \u00fc\0*.b\u00fc\0\0"));
}

TEST(Win32FileDialogText, SplitsOneOrSeveralChosenFiles) {
  struct Case {
    const char* name;
    std::wstring buffer;  // as the dialog leaves it, NULs included
    std::vector<std::wstring> expected;
  };
  // A lone string is a full path; with more strings the first is the folder and each later one a
  // name joined to it. "C:\" already ends in a delimiter, so joining must not add a second. The
  // last buffer holds 8 characters and no NUL, so there the length alone ends the path.
  const Case cases[] = {
      {"one path", Nuls(L"C:\\data\\a.txt\0\0"), {L"C:\\data\\a.txt"}},
      {"a folder and two names",
       Nuls(L"C:\\data\0a.txt\0b c.txt\0\0"),
       {L"C:\\data\\a.txt", L"C:\\data\\b c.txt"}},
      {"a root folder keeps one delimiter",
       Nuls(L"C:\\\0a.txt\0b.txt\0\0"),
       {L"C:\\a.txt", L"C:\\b.txt"}},
      {"nothing chosen", Nuls(L"\0\0"), {}},
      {"no terminator within the buffer", Nuls(L"C:\\x.txt"), {L"C:\\x.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitFileDialogAnswer(c.buffer.data(), c.buffer.size()), c.expected);
  }
}

TEST(Win32FileDialogText, DoublesAmpersands) {
  EXPECT_EQ(LiteralCaption(L"Save & exit"), L"Save && exit");
  // Each ampersand is doubled on its own: two become four, and a pair is not taken as already
  // doubled.
  EXPECT_EQ(LiteralCaption(L"&&"), L"&&&&");
  EXPECT_EQ(LiteralCaption(L"Accept"), L"Accept");
}

// ---- Wine's common dialogs ---------------------------------------------------------------------

// The file-name box of a common file dialog: the edit edt1 (0x480), or the edit inside the
// combo box cmb13 (0x47C), which carries the same id, where the dialog has one.
HWND FileNameBox(HWND dialog) {
  // Children searches at any depth, which is how the edit nested in a combo box is reached. The id
  // check then leaves out other edits the dialog may hold.
  for (HWND edit : Children(dialog, L"Edit")) {
    const int id = GetDlgCtrlID(edit);
    if (id == 0x480 || id == 0x47C) return edit;
  }
  return nullptr;
}

// Types `name` into the dialog's file-name box and confirms with OK (Enter's command).
void EnterName(HWND dialog, const std::wstring& name) {
  // Send waits until the box has handled the text (at most 5 seconds), so the name is in place
  // before OK is queued behind it.
  Send(FileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  // Posted, not sent: OK may open a further question, and the responder's thread has to stay free
  // to answer it.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// Each test gets a fixture object of its own and so its own folder_; the rounds of a loop inside
// one test share it.
class Win32FileDialogTest : public ::testing::Test {
 protected:
  std::wstring Folder() const { return folder_.path().wstring(); }
  // Window texts take the wide form, while requests and answered paths are UTF-8.
  std::string FolderUtf8() const { return os::Narrow(Folder()); }
  std::string InFolder(const std::string& name) const { return FolderUtf8() + "\\" + name; }

  lumo::testing::TempDir folder_;
};

TEST_F(Win32FileDialogTest, SaveAnswersTheTypedNameWithTheDefaultExtension) {
  FileDialogSpec request;
  request.kind = FileDialogSpec::Kind::kSave;
  request.title = "Lumo test: save";
  request.initial_folder = FolderUtf8();
  request.default_extension = ".txt";
  request.filters = {{"Text files", "*.txt"}, {"All files", "*.*"}};
  request.filter_index = 1;
  request.file_name = "proposed.txt";

  std::wstring proposed;
  std::vector<std::string> paths;
  Status status;
  {
    // The responder must exist before the dialog opens, since ShowFileDialog blocks this thread.
    // Its title has to equal request.title exactly. Leaving the block joins its thread, so what
    // the action wrote can be read afterwards without a race.
    DialogResponder responder(L"Lumo test: save", [&](HWND dialog) {
      // Read before EnterName overwrites the proposal.
      proposed = WindowText(FileNameBox(dialog));
      EnterName(dialog, L"report");
    });
    status = ShowFileDialog(request, nullptr, &paths);
    ASSERT_TRUE(responder.found());
  }
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(proposed, L"proposed.txt");
  // "report" was typed without an extension, so ".txt" can only come from the request.
  EXPECT_EQ(paths, std::vector<std::string>{InFolder("report.txt")});
}

// Replacing an existing file asks first only when the request says so; the answer Yes keeps
// the chosen path.
TEST_F(Win32FileDialogTest, AsksBeforeReplacingOnlyWhenTold) {
  lumo::testing::WriteFile(InFolder("exists.txt"), "old");
  for (const bool overwrite_prompt : {false, true}) {
    SCOPED_TRACE(overwrite_prompt ? "with the prompt" : "without the prompt");
    FileDialogSpec request;
    request.kind = FileDialogSpec::Kind::kSave;
    request.title = "Lumo test: replace";
    request.initial_folder = FolderUtf8();
    request.overwrite_prompt = overwrite_prompt;
    bool asked = false;
    std::vector<std::string> paths;
    Status status;
    {
      DialogResponder responder(L"Lumo test: replace", [&](HWND dialog) {
        EnterName(dialog, L"exists.txt");
        const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        // Waits up to 50 times 20 ms, about a second, for the question. The loop ends early once
        // the dialog has closed, as it does without a prompt, or once the question is answered.
        for (int i = 0; i < 50 && IsWindow(dialog) && !asked; ++i) {
          Pause(20);
          for (HWND window : ThreadWindows(thread, true)) {
            // The question is a top-level window of its own, recognised by having the file dialog
            // as its owner.
            if (window != dialog && GetWindow(window, GW_OWNER) == dialog) {
              asked = true;
              PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(window, IDYES)));
            }
          }
        }
      });
      status = ShowFileDialog(request, nullptr, &paths);
      ASSERT_TRUE(responder.found());
    }
    EXPECT_TRUE(status.ok()) << status.message();
    // Checks both directions: no question in the first round, one in the second.
    EXPECT_EQ(asked, overwrite_prompt);
    EXPECT_EQ(paths, std::vector<std::string>{InFolder("exists.txt")});
  }
}

TEST_F(Win32FileDialogTest, CancelAnswersNoPathAndSuccess) {
  for (const FileDialogSpec::Kind kind :
       {FileDialogSpec::Kind::kOpen, FileDialogSpec::Kind::kSave}) {
    FileDialogSpec request;
    request.kind = kind;
    request.title = "Lumo test: cancel";
    request.initial_folder = FolderUtf8();
    // Starts filled, so the check for an empty list fails if the call leaves old entries in place.
    std::vector<std::string> paths{"left over"};
    Status status = Status::IOError("not run");
    {
      DialogResponder responder(L"Lumo test: cancel", [&](HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      });
      status = ShowFileDialog(request, nullptr, &paths);
      ASSERT_TRUE(responder.found());
    }
    // Cancelling is no error; a caller tells it from a choice by the empty list.
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(paths.empty());
  }
}

TEST_F(Win32FileDialogTest, OpenAnswersTheChosenFile) {
  lumo::testing::WriteFile(InFolder("data.json"), "{}");
  FileDialogSpec request;
  request.kind = FileDialogSpec::Kind::kOpen;
  request.title = "Lumo test: open";
  request.initial_folder = FolderUtf8();
  request.filters = {{"JSON", "*.json"}};
  std::vector<std::string> paths;
  Status status;
  {
    // The name is typed with its extension, as this request sets no default one.
    DialogResponder responder(L"Lumo test: open", [&](HWND dialog) { EnterName(dialog, L"data.json"); });
    status = ShowFileDialog(request, nullptr, &paths);
    ASSERT_TRUE(responder.found());
  }
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(paths, std::vector<std::string>{InFolder("data.json")});
}

// Several names typed in quotes choose several files when the request allows it; each comes
// back as a full path. One name still answers one path.
TEST_F(Win32FileDialogTest, OpenAnswersEveryChosenFileWhenAskedForSeveral) {
  lumo::testing::WriteFile(InFolder("a.txt"), "a");
  lumo::testing::WriteFile(InFolder("b c.txt"), "b");
  // The quotes keep "b c.txt" together as one name despite its space. The second case types a bare
  // name while several are still allowed.
  const struct {
    const char* name;
    std::wstring typed;
    std::vector<std::string> expected;
  } cases[] = {
      {"two", L"\"a.txt\" \"b c.txt\"", {InFolder("a.txt"), InFolder("b c.txt")}},
      {"one", L"a.txt", {InFolder("a.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialogSpec request;
    request.kind = FileDialogSpec::Kind::kOpen;
    request.title = "Lumo test: several";
    request.initial_folder = FolderUtf8();
    request.multiple = true;
    std::vector<std::string> paths;
    Status status;
    {
      DialogResponder responder(L"Lumo test: several", [&](HWND dialog) { EnterName(dialog, c.typed); });
      status = ShowFileDialog(request, nullptr, &paths);
      ASSERT_TRUE(responder.found());
    }
    EXPECT_TRUE(status.ok()) << status.message();
    // The order in which the dialog lists the files is not part of the check; the expected lists
    // are already in sorted order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.expected);
  }
}

TEST_F(Win32FileDialogTest, FolderAnswersTheChosenFolderOrNothing) {
  std::filesystem::create_directories(folder_.path() / "chosen");
  struct Case {
    const char* name;
    bool confirm;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a typed folder confirmed", true, {InFolder("chosen")}},
      {"cancelled", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialogSpec request;
    request.kind = FileDialogSpec::Kind::kFolder;
    request.title = "Lumo test: folder";
    request.initial_folder = FolderUtf8();
    std::vector<std::string> paths;
    Status status;
    {
      DialogResponder responder(L"Lumo test: folder", [&](HWND dialog) {
        if (c.confirm) {
          // The folder is typed as a full path. This relies on the folder dialog also having an
          // edit with one of the ids that FileNameBox looks for.
          EnterName(dialog, Folder() + L"\\chosen");
        } else {
          PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        }
      });
      status = ShowFileDialog(request, nullptr, &paths);
      ASSERT_TRUE(responder.found());
    }
    EXPECT_TRUE(status.ok()) << status.message();
    // Both rounds must succeed; only the list differs, one path when confirmed and none when
    // cancelled.
    EXPECT_EQ(paths, c.expected);
  }
}

}  // namespace
}  // namespace lumo::port::win32
