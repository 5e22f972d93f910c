#include "port/win32/win32_platform.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winver.h>

#include <cstdio>
#include <cwchar>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "port/callback_guard.h"
#include "port/engine.h"
#include "port/os/os_error.h"
#include "port/os/os_files.h"
#include "port/os/os_process.h"
#include "port/os/win32_text.h"
#include "port/win32/win32_folder_watch.h"
#include "util/path_rules.h"

namespace lumo::port {
namespace {

using os::Narrow;
using os::Widen;
using os::Win32ErrorText;

constexpr const char* kPort = win32::kWin32Port;
constexpr wchar_t kTaskWindowClass[] = L"LumoTaskWindow";
// Posted to the task window when tasks wait; its handler runs them.
constexpr UINT kRunTasksMessage = WM_APP + 1;
// Bounds ProcessPendingEvents, so that a source of messages that never runs dry (a timer of
// zero period) cannot keep it from returning.
constexpr int kMaxPendingEvents = 10000;

// Dispatches every message waiting for this thread; false when it met WM_QUIT, which it leaves
// in the queue again for the loop that must end.
bool DispatchPendingMessages() {
  MSG message;
  for (int i = 0; i < kMaxPendingEvents && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// Waits for `process` to end while the thread's windows keep working, and answers its exit
// code; STILL_ACTIVE (259) when the wait ended because the loop was asked to quit.
int WaitForProcessPumping(HANDLE process) {
  for (;;) {
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 + 1) {
      if (DispatchPendingMessages()) continue;
    }
    break;  // the process ended, the loop must quit, or the wait failed
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

// The shell's answer for a failed ShellExecuteExW: the thread's last error, or, when the shell
// left none, the error its result code stands for.
DWORD ShellFailureCode(const SHELLEXECUTEINFOW& info) {
  const DWORD last = GetLastError();
  if (last != ERROR_SUCCESS) return last;
  switch (static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp))) {
    case SE_ERR_FNF:
      return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
      return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
      return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    default:
      return ERROR_NO_ASSOCIATION;  // SE_ERR_NOASSOC, SE_ERR_ASSOCINCOMPLETE and the rest
  }
}

// The shell's "open" of `file` with `parameters`, shown normally, owned by the active window.
// A failure answers the system's error text alone: the bridge hands it to the page as it is.
Status ShellOpenVerb(const std::string& file, const std::string& parameters) {
  const std::wstring wide_file = Widen(file);
  const std::wstring wide_parameters = Widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No error box of the shell's own: the caller reports the failure.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = GetActiveWindow();
  info.lpVerb = L"open";
  info.lpFile = wide_file.c_str();
  info.lpParameters = wide_parameters.empty() ? nullptr : wide_parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  SetLastError(ERROR_SUCCESS);
  if (ShellExecuteExW(&info)) return Status::Ok();
  return Status::IOError(Win32ErrorText(ShellFailureCode(info)));
}

// The process token's shutdown privilege, which ExitWindowsEx needs for a reboot or power-off;
// failures leave the call to answer for itself.
void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

BOOL CALLBACK CollectCaption(HWND window, LPARAM param) {
  auto* captions = reinterpret_cast<std::vector<std::string>*>(param);
  // Read from the window's stored text without sending it WM_GETTEXT, so a window whose thread
  // does not answer cannot stop the enumeration.
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return TRUE;
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = InternalGetWindowText(window, text.data(), length + 1);
  if (got <= 0) return TRUE;
  text.resize(static_cast<size_t>(got));
  if (text.find_first_not_of(L" \t\r\n\v\f") == std::wstring::npos) return TRUE;
  CallGuarded(kPort, "listing a window caption", [&] { captions->push_back(Narrow(text)); });
  return TRUE;
}

// Holds the named mutex of an instance; the name lives while any process holds a handle.
class MutexInstanceLock : public InstanceLock {
 public:
  explicit MutexInstanceLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexInstanceLock() override { CloseHandle(mutex_); }
  MutexInstanceLock(const MutexInstanceLock&) = delete;
  MutexInstanceLock& operator=(const MutexInstanceLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace

// ---- Posted tasks ----------------------------------------------------------------------------

// Tasks wait here for the message-only window of the user-interface thread. At most one
// kRunTasksMessage is waiting at a time (message_pending); its handler runs the tasks in order.
struct Win32Platform::TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;
  bool message_pending = false;
  bool closed = false;

  // Posts the message unless one is waiting; the caller holds `mutex`.
  void RequestRunLocked() {
    if (message_pending || window == nullptr) return;
    message_pending = PostMessageW(window, kRunTasksMessage, 0, 0) != FALSE;
  }

  // Runs the tasks waiting now, in order. Tasks they post run at the next message, after the
  // messages already waiting. A task may run a nested message loop (a dialog, a process wait):
  // a message is posted before it runs when more tasks wait, so that the loop inside runs them.
  void RunWaitingTasks() {
    size_t budget = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      message_pending = false;
      budget = tasks.size();
    }
    for (; budget > 0; --budget) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
        if (!tasks.empty()) RequestRunLocked();
      }
      CallGuarded(kPort, "a posted task", [&] { task(); });
    }
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTasksMessage) {
      auto* queue = reinterpret_cast<TaskQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (queue != nullptr) queue->RunWaitingTasks();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

// ---- The platform ----------------------------------------------------------------------------

Win32Platform::Win32Platform() : tasks_(std::make_unique<TaskQueue>()) {
  // The shell, the dialogs and the web view need a single-threaded apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  com_initialized_ = SUCCEEDED(com);  // S_FALSE too: each success is paired with an uninit
  if (!com_initialized_) {
    std::fprintf(stderr, "%s: COM is not available on this thread (0x%08lx)\n", kPort,
                 static_cast<unsigned long>(com));
  }
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                   ICC_BAR_CLASSES | ICC_LINK_CLASS;
  InitCommonControlsEx(&controls);

  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments_.push_back(Narrow(words[i]));
    LocalFree(words);
  }

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TaskQueue::WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kTaskWindowClass;
  // Registered once per process; a second platform finds the class there.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr, "%s: cannot register the task window: %s\n", kPort,
                 os::Win32Reason(GetLastError()).c_str());
  }
  HWND window = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "%s: cannot create the task window: %s\n", kPort,
                 os::Win32Reason(GetLastError()).c_str());
  } else {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tasks_.get()));
    std::lock_guard<std::mutex> lock(tasks_->mutex);
    tasks_->window = window;
  }

  tray_ = std::make_unique<win32::TrayIcon>();
}

Win32Platform::~Win32Platform() {
  SetOnInterrupt(nullptr);
  engine_.reset();
  tray_.reset();
  std::deque<std::function<void()>> dropped;
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(tasks_->mutex);
    tasks_->closed = true;
    dropped.swap(tasks_->tasks);
    window = tasks_->window;
    tasks_->window = nullptr;
  }
  // A run message still waiting dies with the window.
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  dropped.clear();  // outside the lock: a task's captures may post on destruction
  if (com_initialized_) CoUninitialize();
}

std::string Win32Platform::Name() const { return kPort; }

// ---- Process and environment ----

std::vector<std::string> Win32Platform::CommandLineArguments() const { return arguments_; }

std::string Win32Platform::ExecutablePath() const { return os::CurrentExePath(); }

std::optional<std::string> Win32Platform::GetEnv(const std::string& name) const {
  if (!CheckEnvironmentName(name).ok()) return std::nullopt;
  const std::wstring wide_name = Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                            static_cast<DWORD>(value.size()));
    if (n == 0) {
      // 0 is also the length of an empty value, which leaves no error behind.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return Narrow(value);
    }
    value.assign(n, L'\0');  // n counts the terminating NUL here
  }
}

Status Win32Platform::SetEnvImpl(const std::string& name, const std::string& value) {
  if (!SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str())) {
    return os::Win32Error(std::string(kPort) + ": cannot set " + name, GetLastError());
  }
  return Status::Ok();
}

Status Win32Platform::UnsetEnvImpl(const std::string& name) {
  if (!SetEnvironmentVariableW(Widen(name).c_str(), nullptr) &&
      GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return os::Win32Error(std::string(kPort) + ": cannot delete " + name, GetLastError());
  }
  return Status::Ok();
}

std::string Win32Platform::UserLanguageCode() const {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, name, LOCALE_NAME_MAX_LENGTH) ==
      0) {
    return {};
  }
  std::string code;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    if (*c >= L'A' && *c <= L'Z') {
      code += static_cast<char>(*c - L'A' + 'a');
    } else if (*c >= L'a' && *c <= L'z') {
      code += static_cast<char>(*c);
    } else {
      return {};
    }
  }
  // Languages without a two-letter code answer a three-letter one, which is no ISO 639-1 code.
  return code.size() == 2 ? code : std::string();
}

Status Win32Platform::KnownFolderPath(KnownFolder folder, std::string* path) const {
  path->clear();
  const KNOWNFOLDERID* id = nullptr;
  std::string found;
  switch (folder) {
    case KnownFolder::kLocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
    case KnownFolder::kRoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::kDocuments:
      id = &FOLDERID_Documents;
      break;
    case KnownFolder::kDesktop:
      id = &FOLDERID_Desktop;
      break;
    case KnownFolder::kTemp: {
      wchar_t buffer[MAX_PATH + 2] = {};
      const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
      if (n == 0 || n > MAX_PATH + 1) {
        return Status::NotFound(std::string(kPort) + ": the temporary folder is unknown: " +
                                os::Win32Reason(GetLastError()));
      }
      found = Narrow(std::wstring(buffer, n));
      break;
    }
    case KnownFolder::kExecutable: {
      const std::string exe = ExecutablePath();
      const size_t slash = exe.find_last_of("\\/");
      if (slash != std::string::npos) found = exe.substr(0, slash + 1);
      break;
    }
  }
  if (id != nullptr) {
    PWSTR wide = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &wide);
    if (SUCCEEDED(hr) && wide != nullptr) found = Narrow(wide);
    CoTaskMemFree(wide);  // allocated even on failure
    if (FAILED(hr)) {
      return Status::NotFound(std::string(kPort) + ": the folder is unknown: " +
                              os::Win32Reason(static_cast<DWORD>(hr)));
    }
  }
  if (found.empty()) {
    return Status::NotFound(std::string(kPort) + ": the folder is unknown on this system");
  }
  *path = WithTrailingDelimiter(std::move(found));
  return Status::Ok();
}

Status Win32Platform::ExecutableProductVersion(std::string* version) const {
  version->clear();
  const std::wstring exe = Widen(ExecutablePath());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) {
    return Status::NotFound(std::string(kPort) + ": the executable has no version information");
  }
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, info.data())) {
    return os::Win32Error(std::string(kPort) + ": cannot read the version information",
                          GetLastError());
  }
  // The string table of the first translation the information lists.
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &translations_size) ||
      translations == nullptr || translations_size < sizeof(Translation)) {
    return Status::NotFound(std::string(kPort) + ": the version information lists no language");
  }
  wchar_t query[64];
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion",
                translations[0].language, translations[0].code_page);
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) ||
      value == nullptr) {
    return Status::NotFound(std::string(kPort) + ": the version information has no ProductVersion");
  }
  std::wstring text(value, wcsnlen(value, length));
  // Values the packager rewrote in place may keep blanks of the space reserved for them.
  text.erase(text.find_last_not_of(L' ') + 1);
  *version = Narrow(text);
  return Status::Ok();
}

std::unique_ptr<InstanceLock> Win32Platform::AcquireInstanceLock(const std::string& name,
                                                                 bool* already_held) {
  *already_held = false;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Widen(name).c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr) {
    std::fprintf(stderr, "%s: cannot create the instance mutex \"%s\": %s\n", kPort, name.c_str(),
                 os::Win32Reason(error).c_str());
    return nullptr;
  }
  *already_held = error == ERROR_ALREADY_EXISTS;
  return std::make_unique<MutexInstanceLock>(mutex);
}

// ---- The channel from later starts --------------------------------------------------------------

namespace {

// A message-only window of this class, named like the instance lock, receives the later starts'
// messages as WM_COPYDATA marked with kInstanceMessageTag. Message-only windows are found only by
// FindWindowEx with HWND_MESSAGE, and only by programs of the same desktop.
constexpr wchar_t kInstanceWindowClass[] = L"LumoInstanceChannel";
constexpr ULONG_PTR kInstanceMessageTag = 0x4F4D554C;  // "LUMO"
constexpr DWORD kMaxInstanceMessageBytes = 1 << 20;
constexpr UINT kHandleInstanceMessage = WM_APP + 1;

// What the channel's window keeps: the handler, and the messages taken but not yet handled.
struct InstanceChannel {
  std::function<void(std::string)> on_message;
  std::deque<std::string> pending;
};

LRESULT CALLBACK InstanceWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* channel = reinterpret_cast<InstanceChannel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (channel == nullptr || data == nullptr || data->dwData != kInstanceMessageTag ||
        data->cbData > kMaxInstanceMessageBytes || (data->cbData > 0 && data->lpData == nullptr)) {
      return FALSE;
    }
    // Handled once the sender's call has returned: it waits for this answer, and the handler
    // shows the window and may run a nested loop.
    channel->pending.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
    PostMessageW(window, kHandleInstanceMessage, 0, 0);
    return TRUE;
  }
  if (message == kHandleInstanceMessage) {
    if (channel == nullptr || channel->pending.empty()) return 0;
    std::string bytes = std::move(channel->pending.front());
    channel->pending.pop_front();
    CallGuarded(kPort, "a later start's message", [&] { channel->on_message(std::move(bytes)); });
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class WindowInstanceListener : public InstanceListener {
 public:
  WindowInstanceListener(HWND window, InstanceChannel* channel)
      : window_(window), channel_(channel) {}
  ~WindowInstanceListener() override {
    DestroyWindow(window_);
    delete channel_;
  }

 private:
  HWND window_;
  InstanceChannel* channel_;
};

}  // namespace

std::unique_ptr<InstanceListener> Win32Platform::ListenForLaterStarts(
    const std::string& name, std::function<void(std::string message)> on_message) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &InstanceWindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kInstanceWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr, "%s: cannot register the instance channel: %s\n", kPort,
                 os::Win32Reason(GetLastError()).c_str());
    return nullptr;
  }
  HWND window = CreateWindowExW(0, kInstanceWindowClass, Widen(name).c_str(), 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "%s: cannot open the instance channel: %s\n", kPort,
                 os::Win32Reason(GetLastError()).c_str());
    return nullptr;
  }
  auto* channel = new InstanceChannel{std::move(on_message), {}};
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(channel));
  return std::make_unique<WindowInstanceListener>(window, channel);
}

Status Win32Platform::SendToFirstInstance(const std::string& name, const std::string& message) {
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, Widen(name).c_str());
  if (window == nullptr) {
    return Status::NotFound(std::string(kPort) + ": no running instance listens as \"" + name +
                            "\"");
  }
  // The system lets only the program the user just started take the foreground; it hands
  // that right to the first instance, which brings its window to the front.
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id != 0) AllowSetForegroundWindow(process_id);
  COPYDATASTRUCT data{};
  data.dwData = kInstanceMessageTag;
  data.cbData = static_cast<DWORD>(message.size());
  data.lpData = const_cast<char*>(message.data());
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG, 5000, &answer) ||
      answer != TRUE) {
    return Status::IOError(std::string(kPort) + ": the running instance did not take the message");
  }
  return Status::Ok();
}

// ---- Dialogs ----

ModalResult Win32Platform::ShowMessageDialog(const MessageDialogSpec& request) {
  return win32::ShowMessageDialog(request, win32::OwnerWindow());
}

Status Win32Platform::ShowFileDialog(const FileDialogSpec& request,
                                     std::vector<std::string>* paths) {
  return win32::ShowFileDialog(request, win32::OwnerWindow(), paths);
}

ModalResult Win32Platform::ShowPasswordPrompt(const PasswordPromptSpec& request) {
  return win32::ShowPasswordPrompt(request);
}

std::unique_ptr<InstallerWindow> Win32Platform::ShowInstallerWindow(
    const InstallerWindowSpec& request) {
  return win32::ShowInstallerWindow(request);
}

// ---- Processes and shell ----

Status Win32Platform::StartProcessImpl(const ProcessSpec& request, ProcessResult* result) {
  const std::wstring file = Widen(request.program);
  const std::wstring parameters = Widen(os::QuoteCommandLine(request.arguments));
  const std::wstring folder = Widen(request.working_folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = GetActiveWindow();  // the owner of an elevation prompt
  info.lpVerb = request.elevated ? L"runas" : L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = request.hidden ? SW_HIDE : SW_SHOWNORMAL;
  SetLastError(ERROR_SUCCESS);
  if (!ShellExecuteExW(&info)) {
    return os::Win32Error(std::string(kPort) + ": cannot start \"" + request.program + "\"",
                          ShellFailureCode(info));
  }
  result->started = true;
  // No handle when the shell handed the start to a process that was already running.
  if (info.hProcess != nullptr) {
    if (request.wait) result->exit_code = WaitForProcessPumping(info.hProcess);
    CloseHandle(info.hProcess);
  }
  return Status::Ok();
}

Status Win32Platform::RunCommandOutput(const CommandSpec& request, std::string* output) {
  return os::RunShellCommand(request, output);
}

Status Win32Platform::ShellOpen(const std::string& target) { return ShellOpenVerb(target, ""); }

Status Win32Platform::ShellExecute(const std::string& target, const std::string& arguments) {
  return ShellOpenVerb(target, arguments);
}

Status Win32Platform::ShowInFileManager(const std::string& path) {
  return ShellOpenVerb("explorer.exe", "/select, \"" + path + "\"");
}

Status Win32Platform::TopLevelWindowCaptions(std::vector<std::string>* captions) {
  captions->clear();
  // Every top-level window, shown or hidden, in the system's order.
  if (!EnumWindows(&CollectCaption, reinterpret_cast<LPARAM>(captions))) {
    const DWORD error = GetLastError();
    if (error != ERROR_SUCCESS) {
      return os::Win32Error(std::string(kPort) + ": cannot list the windows", error);
    }
  }
  return Status::Ok();
}

Status Win32Platform::EndSession(SessionAction action) {
  // Forced: other applications end without being asked.
  UINT flags = EWX_FORCE;
  switch (action) {
    case SessionAction::kLogOff:
      flags |= EWX_LOGOFF;
      break;
    case SessionAction::kReboot:
      flags |= EWX_REBOOT;
      break;
    case SessionAction::kPowerOff:
      flags |= EWX_SHUTDOWN;
      break;
  }
  EnableShutdownPrivilege();
  // The system's error text alone, as for the shell: the bridge hands it to the page as it is.
  if (!ExitWindowsEx(flags, 0)) return Status::IOError(Win32ErrorText(GetLastError()));
  return Status::Ok();
}

UserRegistry& Win32Platform::Registry() { return registry_; }

// ---- Clipboard ----

Status Win32Platform::ReadClipboardText(std::string* text) { return win32::ReadClipboardText(text); }

Status Win32Platform::WriteClipboardText(const std::string& text) {
  return win32::WriteClipboardText(text);
}

// ---- Windows, menus, tray, notifications, styles ----

std::unique_ptr<NativeWindow> Win32Platform::CreateMainWindow(WindowDelegate* delegate) {
  return win32::CreateMainWindow(delegate);
}

Status Win32Platform::SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                                  MenuDelegate* delegate) {
  return win32::SetMainMenu(window, items, delegate);
}

Status Win32Platform::ShowTrayIcon(const std::string& tooltip, const std::string& icon_path,
                                   TrayDelegate* delegate) {
  return tray_->Show(tooltip, icon_path, delegate);
}

Status Win32Platform::HideTrayIcon() { return tray_->Hide(); }

bool Win32Platform::TrayIconVisible() const { return tray_->Visible(); }

Status Win32Platform::SetTrayMenu(const std::vector<MenuItemSpec>& items) {
  return tray_->SetMenu(items);
}

Status Win32Platform::ShowNotification(const NotificationSpec& request,
                                       NotificationDelegate* delegate) {
  return tray_->ShowNotification(request, delegate);
}

Status Win32Platform::ApplyStyle(const StylePalette* palette) { return win32::ApplyStyle(palette); }

WebViewEngineFactory* Win32Platform::Engine() {
  if (!engine_made_) {
    engine_made_ = true;
    engine_ = win32::CreateWebView2EngineFactory();
  }
  return engine_.get();
}

// ---- The user-interface loop ----

void Win32Platform::RunMessageLoop() {
  ++loop_depth_;
  MSG message;
  // 0 at WM_QUIT, -1 on failure (no valid window handle is ever passed, so never in practice).
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  --loop_depth_;
}

void Win32Platform::QuitMessageLoop() {
  // Without a running loop the quit message would end the next one at once.
  if (loop_depth_ > 0) PostQuitMessage(0);
}

void Win32Platform::ProcessPendingEvents() { DispatchPendingMessages(); }

void Win32Platform::PostTask(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(tasks_->mutex);
  if (tasks_->closed || tasks_->window == nullptr) return;  // no loop will ever run it
  tasks_->tasks.push_back(std::move(task));
  tasks_->RequestRunLocked();
}

Status Win32Platform::WatchFolder(const std::string& folder, std::function<void()> on_change,
                                  std::unique_ptr<FolderWatch>* watch) {
  return win32::WatchFolderTree(
      folder, std::move(on_change), [this](std::function<void()> task) { PostTask(std::move(task)); },
      watch);
}

namespace {

// The console's control events arrive on a thread of the system's; the handler is run on the
// loop. One platform per process sets it.
std::mutex interrupt_mutex;
Win32Platform* interrupt_platform = nullptr;
std::function<void()> interrupt_handler;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  const std::lock_guard<std::mutex> lock(interrupt_mutex);
  if (interrupt_platform == nullptr || !interrupt_handler) return FALSE;
  interrupt_platform->PostTask(interrupt_handler);
  return TRUE;
}

}  // namespace

void Win32Platform::SetOnInterrupt(std::function<void()> handler) {
  const std::lock_guard<std::mutex> lock(interrupt_mutex);
  if (!handler) {
    if (interrupt_platform != this) return;  // another platform's handler stays
    interrupt_platform = nullptr;
    interrupt_handler = nullptr;
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    return;
  }
  if (interrupt_platform == nullptr) SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  interrupt_platform = this;
  interrupt_handler = std::move(handler);
}

std::unique_ptr<Platform> CreateWin32Platform(int /*argc*/, char** /*argv*/) {
  return std::make_unique<Win32Platform>();
}

}  // namespace lumo::port
