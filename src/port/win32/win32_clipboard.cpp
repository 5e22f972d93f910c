// The clipboard as text (CF_UNICODETEXT). The system lets one window at a time open the
// clipboard, and another program may hold it for a moment: opening is tried a few times before
// the failure is answered with the system's reason.
#include <windows.h>

#include <cwchar>
#include <string>

#include "port/os/os_error.h"
#include "port/os/win32_text.h"
#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {
namespace {

constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMilliseconds = 20;

// Opens the clipboard for the calling thread and closes it when destroyed.
class OpenedClipboard {
 public:
  OpenedClipboard() {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (OpenClipboard(nullptr)) {
        open_ = true;
        return;
      }
      error_ = GetLastError();
      Sleep(kOpenRetryMilliseconds);
    }
  }
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;

  bool open() const { return open_; }
  DWORD error() const { return error_; }

 private:
  bool open_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace

Status ReadClipboardText(std::string* text) {
  text->clear();
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return Status::Ok();  // no text there
  const OpenedClipboard clipboard;
  if (!clipboard.open()) {
    return os::Win32Error(std::string(kWin32Port) + ": cannot open the clipboard",
                          clipboard.error());
  }
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return Status::Ok();  // emptied meanwhile
  const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
  if (wide == nullptr) {
    return os::Win32Error(std::string(kWin32Port) + ": cannot read the clipboard",
                          GetLastError());
  }
  // The text ends at its NUL, which a damaged block may lack: never read past the block.
  const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
  size_t length = 0;
  while (length < capacity && wide[length] != L'\0') ++length;
  *text = os::Narrow(std::wstring(wide, length));
  GlobalUnlock(data);
  return Status::Ok();
}

Status WriteClipboardText(const std::string& text) {
  const std::wstring wide = os::Widen(text);
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  // The system owns the block once SetClipboardData took it; until then it is ours to free.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) {
    return os::Win32Error(std::string(kWin32Port) + ": no memory for the clipboard's text",
                          GetLastError());
  }
  if (auto* target = static_cast<wchar_t*>(GlobalLock(block))) {
    std::wmemcpy(target, wide.c_str(), wide.size() + 1);
    GlobalUnlock(block);
  }
  const OpenedClipboard clipboard;
  if (!clipboard.open()) {
    GlobalFree(block);
    return os::Win32Error(std::string(kWin32Port) + ": cannot open the clipboard",
                          clipboard.error());
  }
  if (!EmptyClipboard() || SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    const DWORD error = GetLastError();
    GlobalFree(block);
    return os::Win32Error(std::string(kWin32Port) + ": cannot write the clipboard", error);
  }
  return Status::Ok();
}

}  // namespace lumo::port::win32
