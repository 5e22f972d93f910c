// The message dialog (our own small modal dialog, laid out from the request) and the common
// file and folder dialogs.
#include <windows.h>
// After windows.h, which these need.
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "port/os/win32_text.h"
#include "port/win32/win32_dialog_support.h"
#include "port/win32/win32_dialog_text.h"
#include "port/win32/win32_styles.h"
#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {
namespace {

using os::Narrow;
using os::Widen;

// ---- Message dialog ------------------------------------------------------------------------

// Button ids start here, in the order of the request; IDOK and IDCANCEL stay free, so that
// Escape and the close box (IDCANCEL) are never taken for a button.
constexpr int kFirstButtonId = 1000;
// Both ids lie below kFirstButtonId, so the procedure cannot take them for a button.
constexpr int kTextId = 900;
constexpr int kIconId = 901;

// Lives on ShowMessageDialog's stack and is reached from the dialog procedure through DWLP_USER,
// which works because the modal run blocks until the dialog is gone. `request` is borrowed from
// the caller.
struct MessageDialog {
  const MessageDialogSpec* request = nullptr;
  MessageFont font;
  ModalResult result = kMrNone;
};

// Null means no icon, and the text then starts at the left margin.
const wchar_t* SystemIcon(DialogType type) {
  switch (type) {
    case DialogType::kWarning:
      return IDI_WARNING;
    case DialogType::kError:
      return IDI_ERROR;
    case DialogType::kInformation:
      return IDI_INFORMATION;
    case DialogType::kConfirmation:
      return IDI_QUESTION;
    case DialogType::kCustom:
      break;
  }
  return nullptr;
}

// Creates the icon, the text and the buttons, sizes the dialog around them and focuses the
// default button.
void LayOutMessageDialog(HWND dialog, MessageDialog* state) {
  const MessageDialogSpec& request = *state->request;
  const HFONT font = state->font.handle();
  const int margin = ScaleToDpi(12);
  const int gap = ScaleToDpi(12);
  const int button_gap = ScaleToDpi(8);
  // Grows with the font: at 96 dpi a 16 pixel line needs 26, which beats the minimum of 25.
  const int button_height = std::max(ScaleToDpi(25), state->font.LineHeight() + ScaleToDpi(10));
  const int min_button_width = ScaleToDpi(80);
  const int button_padding = ScaleToDpi(24);
  const int max_text_width = ScaleToDpi(420);

  int icon_width = 0;
  int icon_height = 0;
  if (const wchar_t* icon_name = SystemIcon(request.type)) {
    // Icons loaded with a null instance are shared by the system and must not be destroyed. If
    // loading fails, both sizes stay 0 and the layout goes on as if no icon had been asked for.
    if (HICON icon = LoadIconW(nullptr, icon_name)) {
      icon_width = GetSystemMetrics(SM_CXICON);
      icon_height = GetSystemMetrics(SM_CYICON);
      HWND icon_control = CreateControl(dialog, L"STATIC", L"", SS_ICON, 0, kIconId, nullptr);
      SendMessageW(icon_control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      SetWindowPos(icon_control, nullptr, margin, margin, icon_width, icon_height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  const std::wstring text = Widen(request.text);
  const SIZE text_size = state->font.MeasureWrapped(text, max_text_width);
  // With a 32 pixel icon at 96 dpi the text starts at 12 + 32 + 12 = 56.
  const int text_left = icon_width > 0 ? margin + icon_width + gap : margin;
  const int body_height = std::max<int>(icon_height, text_size.cy);
  HWND text_control = CreateControl(dialog, L"STATIC", text, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL,
                                    0, kTextId, font);
  // Text shorter than the icon is centred beside it: 16 pixels next to 32 start 8 below the
  // margin. Taller text starts at the margin, level with the icon's top.
  SetWindowPos(text_control, nullptr, text_left, margin + (body_height - text_size.cy) / 2,
               text_size.cx + 1, text_size.cy, SWP_NOZORDER | SWP_NOACTIVATE);

  std::vector<int> widths;
  int buttons_width = 0;
  for (const MessageDialogButton& button : request.buttons) {
    // Measured with its ampersands single, as they appear on screen; LiteralCaption doubles them
    // only for the control.
    const SIZE caption = state->font.Measure(Widen(button.caption));
    // At 96 dpi a 40 pixel caption gets the minimum of 80, and one of 70 gets 94.
    widths.push_back(std::max<int>(min_button_width, caption.cx + button_padding));
    buttons_width += widths.back();
  }
  // Gaps lie only between buttons, so three buttons have two. The test keeps the unsigned size() -
  // 1 from wrapping when there are none.
  if (!widths.empty()) buttons_width += button_gap * static_cast<int>(widths.size() - 1);

  // The wider of the two rows decides. At 96 dpi, a 32 pixel icon with 100 pixels of text needs 44
  // + 100 = 144, and two 80 pixel buttons need 168. With both margins that makes 192, which the
  // minimum raises to 200, so the buttons start at (200 - 168) / 2 = 16.
  const int content_width = std::max<int>(text_left - margin + text_size.cx, buttons_width);
  const int client_width = std::max(content_width + 2 * margin, ScaleToDpi(200));
  const int buttons_top = margin + body_height + ScaleToDpi(16);
  const int client_height = request.buttons.empty() ? margin + body_height + margin
                                                    : buttons_top + button_height + margin;

  // The buttons in the request's order, as one centred row.
  const bool has_default = request.default_button < request.buttons.size();
  int left = (client_width - buttons_width) / 2;
  HWND focus = nullptr;
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    const bool is_default = has_default && i == request.default_button;
    DWORD style = WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Only the first button opens a group, so the arrow keys move through the whole row.
    if (i == 0) style |= WS_GROUP;
    HWND button =
        CreateControl(dialog, L"BUTTON", LiteralCaption(Widen(request.buttons[i].caption)), style,
                      0, kFirstButtonId + static_cast<int>(i), font);
    SetWindowPos(button, nullptr, left, buttons_top, widths[i], button_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    left += widths[i] + button_gap;
    // The first button takes the focus provisionally, and the default button replaces it when its
    // turn comes. Without a valid default the first one keeps it.
    if (is_default || focus == nullptr) focus = button;
  }
  if (has_default) {
    // BS_DEFPUSHBUTTON gives the button its default look; this message tells the dialog which id
    // Enter stands for.
    SendMessageW(dialog, DM_SETDEFID,
                 static_cast<WPARAM>(kFirstButtonId + static_cast<int>(request.default_button)), 0);
  }
  // Must follow the measuring above, as the client size depends on all of it. Without an owner
  // GetWindow gives null, and the dialog is centred on the primary monitor.
  SizeAndCentre(dialog, GetWindow(dialog, GW_OWNER), client_width, client_height);
  if (focus != nullptr) SetFocus(focus);
}

// DWLP_USER stays 0 until WM_INITDIALOG stores the state, so messages that come earlier see a null
// `state`. The result is written to the state before EndDialog, whose own value says only that the
// dialog was answered.
INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<MessageDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  INT_PTR styled = 0;
  // Styling sees each message first; one that it claims never reaches the switch, and its answer
  // is returned as it is.
  if (StyleDialogMessage(dialog, message, wparam, lparam, &styled)) return styled;
  switch (message) {
    case WM_INITDIALOG:
      // Stored for the messages that follow; the `state` read at the top is still null during this
      // one.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      LayOutMessageDialog(dialog, reinterpret_cast<MessageDialog*>(lparam));
      // Comes after the layout, once the icon, text and buttons exist.
      ApplyStyleToWindow(dialog);
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      if (state == nullptr || HIWORD(wparam) != BN_CLICKED) break;
      const int id = LOWORD(wparam);
      const size_t count = state->request->buttons.size();
      if (id == IDCANCEL) {  // Escape, the close box, Alt+F4
        state->result = state->request->escape_result;
        EndDialog(dialog, 1);
        return TRUE;
      }
      // The lower bound is checked first, so the subtraction cannot go negative before the cast to
      // size_t. With two buttons only 1000 and 1001 pass; an IDOK sent by Enter when there is no
      // default button is ignored.
      if (id >= kFirstButtonId && static_cast<size_t>(id - kFirstButtonId) < count) {
        state->result = state->request->buttons[static_cast<size_t>(id - kFirstButtonId)].result;
        EndDialog(dialog, 1);
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return FALSE;
}

// ---- File dialogs --------------------------------------------------------------------------

// Room for a multiple selection in one folder as well as for one long path.
constexpr size_t kAnswerCapacity = 32768;

// Four digits are the minimum, not the limit: 5 gives "0x0005", while an HRESULT shows all eight.
// The longest result, ten characters and the NUL, fits the buffer.
std::string HexCode(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04lX", static_cast<unsigned long>(code));
  return text;
}

// Appends the chosen paths to `paths`. Cancelling is a success that adds nothing, so callers tell
// it from a choice by the empty list.
Status RunCommonFileDialog(const FileDialogSpec& request, HWND owner,
                           std::vector<std::string>* paths) {
  const bool save = request.kind == FileDialogSpec::Kind::kSave;
  std::vector<wchar_t> answer(kAnswerCapacity, L'\0');
  // One buffer serves both ways: it proposes a name to the dialog and receives the answer. At most
  // kAnswerCapacity - 1 characters are copied, which leaves a NUL at the end.
  const std::wstring proposed = Widen(request.file_name);
  std::copy_n(proposed.begin(), std::min(proposed.size(), kAnswerCapacity - 1), answer.begin());
  const std::wstring filters = FileDialogFilterText(request.filters);
  const std::wstring title = Widen(request.title);
  const std::wstring initial_folder = Widen(request.initial_folder);
  std::wstring extension = Widen(request.default_extension);
  // The dialog wants the extension without its dot: ".txt" becomes "txt". For an empty text or one
  // of dots only, the search gives npos and everything is erased, so no default extension is set.
  extension.erase(0, extension.find_first_not_of(L'.'));

  // The structure only points at the strings and the buffer above, so they must stay alive and
  // unchanged until the dialog returns.
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
  // The system counts filters from 1 and the request from 0, so index 0 becomes 1.
  dialog.nFilterIndex = filters.empty() ? 0 : static_cast<DWORD>(request.filter_index + 1);
  dialog.lpstrFile = answer.data();
  dialog.nMaxFile = static_cast<DWORD>(answer.size());
  dialog.lpstrInitialDir = initial_folder.empty() ? nullptr : initial_folder.c_str();
  // An empty title leaves the system's own ("Open", "Save As").
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The process's current folder stays where it was: relative paths elsewhere depend on it.
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (save && request.overwrite_prompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  // The answer is then the folder and each chosen name, which SplitFileDialogAnswer takes apart.
  if (!save && request.multiple) dialog.Flags |= OFN_ALLOWMULTISELECT;

  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!chosen) {
    // The dialog returns FALSE both for a cancel and for a failure; only this code tells them
    // apart, and it must be read before another common dialog runs.
    const DWORD code = CommDlgExtendedError();
    if (code == 0) return Status::Ok();  // cancelled
    return Status::IOError("win32: the " + std::string(save ? "save" : "open") +
                           " dialog failed (CommDlgExtendedError " + HexCode(code) + ")");
  }
  for (const std::wstring& path : SplitFileDialogAnswer(answer.data(), answer.size())) {
    paths->push_back(Narrow(path));
  }
  return Status::Ok();
}

// COM for this thread while a folder dialog runs; a thread already in another apartment keeps
// it (the dialog works there too).
class ComApartment {
 public:
  // On a thread already in a multithreaded apartment this fails with RPC_E_CHANGED_MODE and
  // changes nothing.
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    // S_FALSE, for a thread already initialised the same way, counts as success too and needs its
    // own CoUninitialize. A failed call must not be balanced, or it would undo someone else's
    // initialisation.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // A copy would uninitialise COM a second time.
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// The folder picker of Windows Vista and later. *available is false when it cannot be
// created, so that the caller falls back to the older browser.
Status RunFolderPicker(const FileDialogSpec& request, HWND owner, std::vector<std::string>* paths,
                       bool* available) {
  *available = false;
  IFileOpenDialog* dialog = nullptr;
  // A failure here is no error for the user: the Ok status with *available still false sends
  // ShowFileDialog on to the older browser. Once the picker exists, later failures are reported
  // without that fallback.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog))) ||
      dialog == nullptr) {
    return Status::Ok();
  }
  *available = true;
  FILEOPENDIALOGOPTIONS options = 0;
  // The present options are read first so that the new flags add to the picker's defaults instead
  // of replacing them.
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_NOCHANGEDIR);
  if (!request.title.empty()) dialog->SetTitle(Widen(request.title).c_str());
  if (!request.initial_folder.empty()) {
    IShellItem* folder = nullptr;
    // A starting folder that cannot be resolved, perhaps because it was deleted, is passed over,
    // and the picker opens at a place of its own choice.
    if (SUCCEEDED(SHCreateItemFromParsingName(Widen(request.initial_folder).c_str(), nullptr,
                                              IID_IShellItem, reinterpret_cast<void**>(&folder)))) {
      dialog->SetFolder(folder);
      // The picker keeps its own reference, so ours can go at once.
      folder->Release();
    }
  }
  Status status;
  const HRESULT shown = dialog->Show(owner);
  if (SUCCEEDED(shown)) {
    IShellItem* item = nullptr;
    wchar_t* path = nullptr;
    // The conditions run in order, so the item is used only once it has been obtained.
    // SIGDN_FILESYSPATH fails for places without a real path, which leads to the error below.
    if (SUCCEEDED(dialog->GetResult(&item)) && item != nullptr &&
        SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
      paths->push_back(Narrow(path));
      // GetDisplayName allocated the path, and the caller has to free it.
      CoTaskMemFree(path);
    } else {
      status = Status::IOError("win32: the folder dialog gave no file-system folder");
    }
    // Outside the branches, because the item may exist even when its path could not be had.
    if (item != nullptr) item->Release();
  } else if (shown != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    status = Status::IOError("win32: the folder dialog failed (HRESULT " +
                             HexCode(static_cast<DWORD>(shown)) + ")");
  }
  dialog->Release();
  return status;
}

// Carries the widened texts to BrowseCallback. It sits on RunFolderBrowser's stack, which outlasts
// the blocking dialog.
struct BrowseStart {
  std::wstring title;
  std::wstring folder;
};

// Acts only on BFFM_INITIALIZED, the first moment when the browser's window can take a caption and
// a selection. The other messages get 0.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    const auto* start = reinterpret_cast<const BrowseStart*>(data);
    if (!start->title.empty()) SetWindowTextW(window, start->title.c_str());
    if (!start->folder.empty()) {
      // TRUE says that the last argument is a path string and not an item id list.
      SendMessageW(window, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(start->folder.c_str()));
    }
  }
  return 0;
}

// The older folder browser, for systems without the folder picker.
Status RunFolderBrowser(const FileDialogSpec& request, HWND owner,
                        std::vector<std::string>* paths) {
  BrowseStart start{Widen(request.title), Widen(request.initial_folder)};
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  // This text stands above the folder tree; the window's caption is set separately by the
  // callback.
  browse.lpszTitle = start.title.empty() ? nullptr : start.title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = BrowseCallback;
  browse.lParam = reinterpret_cast<LPARAM>(&start);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return Status::Ok();  // cancelled
  // SHGetPathFromIDListW is given no length and expects room for MAX_PATH characters.
  wchar_t path[MAX_PATH] = {};
  const bool named = SHGetPathFromIDListW(chosen, path) != FALSE;
  // Freed before the outcome is checked, so both returns below are covered.
  CoTaskMemFree(chosen);
  if (!named) return Status::IOError("win32: the folder dialog gave no file-system folder");
  paths->push_back(Narrow(path));
  return Status::Ok();
}

}  // namespace

// Blocks until the dialog is closed. Escape, the close box and a dialog that could not be created
// all give the request's escape_result.
ModalResult ShowMessageDialog(const MessageDialogSpec& request, HWND owner) {
  MessageDialog state;
  state.request = &request;
  state.result = request.escape_result;
  const INT_PTR ended = RunModalDialog(owner, Widen(request.caption), MessageDialogProc,
                                       reinterpret_cast<LPARAM>(&state));
  // Both endings in the procedure pass 1; -1 or 0 means that the dialog never ran properly, so
  // nobody chose anything.
  return ended == 1 ? state.result : request.escape_result;
}

// `paths` is emptied first, so after an Ok status an empty list means that the user cancelled.
Status ShowFileDialog(const FileDialogSpec& request, HWND owner, std::vector<std::string>* paths) {
  paths->clear();
  if (request.kind != FileDialogSpec::Kind::kFolder) {
    return RunCommonFileDialog(request, owner, paths);
  }
  // Declared ahead of both folder dialogs so that COM stays initialised until they are done; only
  // the folder branch sets it up here.
  const ComApartment apartment;
  bool available = false;
  Status status = RunFolderPicker(request, owner, paths, &available);
  // When the picker ran, its status stands, even for a failure or a cancel, so the user is never
  // shown a second dialog.
  if (!available) status = RunFolderBrowser(request, owner, paths);
  return status;
}

}  // namespace lumo::port::win32
