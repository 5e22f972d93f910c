// The stand-in's message-queue posting, environment settings and small helpers.
#include "port/win32/webview2/standin/standin_support.h"

#include <objbase.h>

#include <atomic>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include "port/win32/webview2/standin/standin_config.h"

namespace lumo::webview2_standin {

namespace {

// Runs tasks on a chosen thread by sending them through a hidden window that belongs to it, and
// reads the environment variables that steer the fakes. An immediate task travels as a heap
// pointer inside a posted message, while a delayed one waits in a map under its timer id;
// QueueWindowProc runs both when the thread pumps messages. One mutex guards the window map, the
// delayed tasks, the timer counter and the class flag. A thread needs a queue window before other
// threads can post to it.
constexpr UINT kRunTaskMessage = WM_APP + 1;
constexpr wchar_t kQueueWindowClass[] = L"LumoWebView2StandInQueue";

// Not recursive: code that holds it must not call QueueWindow or run a task, since both may lock
// it again.
std::mutex& QueueMutex() {
  static std::mutex mutex;
  return mutex;
}
// Thread id -> that thread's queue window.
std::map<DWORD, HWND>& QueueWindows() {
  static std::map<DWORD, HWND> windows;
  return windows;
}
bool class_registered = false;

// Delayed tasks by timer id (ids are unique in the process, so one map serves every window).
// Never destroyed: tasks left when the process ends must not call into a host being torn down.
std::map<UINT_PTR, std::function<void()>>& DelayedTasks() {
  static auto* tasks = new std::map<UINT_PTR, std::function<void()>>;
  return *tasks;
}
UINT_PTR next_timer_id = 1;

LRESULT CALLBACK QueueWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTaskMessage) {
    // Takes back ownership of the function allocated by the poster, so it is freed even if the
    // task throws.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  if (message == WM_TIMER) {
    // Windows timers repeat until killed, and a task must run once.
    KillTimer(window, wparam);
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(QueueMutex());
      auto found = DelayedTasks().find(wparam);
      // A WM_TIMER already in the queue survives KillTimer, so an id without a task is ignored.
      if (found == DelayedTasks().end()) return 0;
      task = std::move(found->second);
      DelayedTasks().erase(found);
    }
    // Runs after the lock is released, because the task may itself post a delayed task, which
    // locks the same mutex.
    task();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  // Looks the module up by an address inside it, which gives the library's own handle rather than
  // that of the host program. The reference count stays unchanged, so this lookup does not keep
  // the library loaded.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&QueueWindowProc), &module);
  return module;
}

// The calling thread's queue window, created at first need. Null when it cannot be created.
HWND QueueWindow() {
  std::lock_guard<std::mutex> lock(QueueMutex());
  DWORD thread = GetCurrentThreadId();
  auto found = QueueWindows().find(thread);
  // The map may still name a window that is gone; such an entry is replaced below.
  if (found != QueueWindows().end() && IsWindow(found->second)) return found->second;
  if (!class_registered) {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = QueueWindowProc;
    window_class.hInstance = ThisModule();
    window_class.lpszClassName = kQueueWindowClass;
    if (!RegisterClassExW(&window_class)) return nullptr;
    class_registered = true;
  }
  // HWND_MESSAGE makes a message-only window, never visible and left out of broadcasts. Creation
  // calls QueueWindowProc while the mutex is held, so its handling of creation messages must not
  // lock.
  HWND window = CreateWindowExW(0, kQueueWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ThisModule(), nullptr);
  if (window) QueueWindows()[thread] = window;
  return window;
}

HRESULT ResultVariable(const wchar_t* name) {
  std::wstring text = ReadVariable(name);
  if (text.empty()) return S_OK;
  // Parsed as unsigned hexadecimal, because failure codes have the top bit set: 80004005 becomes
  // E_FAIL, with or without a 0x prefix.
  return static_cast<HRESULT>(std::wcstoul(text.c_str(), nullptr, 16));
}

}  // namespace

bool PostToCurrentThread(std::function<void()> task) {
  HWND window = QueueWindow();
  if (!window) return false;
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(window, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(posted))) {
    // Without a delivered message nobody else would free the function.
    delete posted;
    return false;
  }
  return true;
}

bool PostDelayedToCurrentThread(unsigned milliseconds, std::function<void()> task) {
  // Must come before the lock below, as QueueWindow takes the same mutex.
  HWND window = QueueWindow();
  if (!window) return false;
  std::lock_guard<std::mutex> lock(QueueMutex());
  UINT_PTR id = next_timer_id++;
  DelayedTasks()[id] = std::move(task);
  if (!SetTimer(window, id, milliseconds, nullptr)) {
    DelayedTasks().erase(id);
    return false;
  }
  return true;
}

bool PostToThread(DWORD thread_id, std::function<void()> task) {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(QueueMutex());
    auto found = QueueWindows().find(thread_id);
    // Only the handle is copied under the lock; posting happens after it. Unlike
    // PostToCurrentThread, this creates no window, since a window belongs to the thread that
    // creates it.
    if (found != QueueWindows().end()) window = found->second;
  }
  if (!window) return false;
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(window, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
    return false;
  }
  return true;
}

void DestroyQueueWindows() {
  std::lock_guard<std::mutex> lock(QueueMutex());
  auto found = QueueWindows().find(GetCurrentThreadId());
  if (found != QueueWindows().end()) {
    // DestroyWindow works only on the owning thread, which is why just the caller's window is
    // destroyed.
    DestroyWindow(found->second);
    QueueWindows().erase(found);
  }
  // Windows of other threads keep the class (and would outlive the code); the tests use one.
  if (class_registered && QueueWindows().empty()) {
    UnregisterClassW(kQueueWindowClass, ThisModule());
    class_registered = false;
  }
}

std::wstring ReadVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  while (true) {
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // A value of 300 characters returns 301 on the first call; the buffer grows to 301 and the
    // second call returns 300, which fits. Looping also covers a value that grows between the
    // calls.
    value.resize(n);  // n counts the terminating null when the buffer was too small
  }
}

std::wstring BrowserVersion() {
  std::wstring version = ReadVariable(kVersionVariable);
  return version.empty() ? std::wstring(kDefaultBrowserVersion) : version;
}

bool NoRuntimeInstalled() {
  std::wstring value = ReadVariable(kNoRuntimeVariable);
  if (!value.empty() && value != L"0") return true;
  const std::wstring marker = ReadVariable(kRuntimeMarkerVariable);
  // The marker is a path: when it is set but nothing exists there, the runtime counts as not
  // installed.
  return !marker.empty() && GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES;
}

HRESULT EnvironmentResult() { return ResultVariable(kEnvironmentResultVariable); }
HRESULT ControllerResult() { return ResultVariable(kControllerResultVariable); }

HRESULT CopyOut(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  *out = copy;
  if (!copy) return E_OUTOFMEMORY;
  // Copies the terminating null too; the caller frees the block with CoTaskMemFree.
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return S_OK;
}

EventRegistrationToken NextToken() {
  // Starts at 1, so a zero-initialised token matches no registration, and is atomic so that
  // threads cannot draw the same value.
  static std::atomic<int64_t> next{1};
  return EventRegistrationToken{next++};
}

}  // namespace lumo::webview2_standin
