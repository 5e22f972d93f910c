#include "port/win32/win32_folder_watch.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "port/os/os_error.h"
#include "port/os/win32_text.h"

namespace lumo::port::win32 {
namespace {

// Changes closer together than this are one burst: an editor's save writes, renames and
// touches several files within a few milliseconds.
constexpr DWORD kQuietMilliseconds = 100;

constexpr DWORD kWatchedChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                  FILE_NOTIFY_CHANGE_CREATION;

class DirectoryChangesWatch : public FolderWatch {
 public:
  DirectoryChangesWatch(HANDLE folder, HANDLE stop, std::function<void()> on_change,
                        std::function<void(std::function<void()>)> post)
      : folder_(folder),
        stop_(stop),
        on_change_(std::make_shared<std::function<void()>>(std::move(on_change))),
        alive_(std::make_shared<bool>(true)),
        post_(std::move(post)) {
    // Windows records changes only from the first read on: the watch is returned once that read
    // is issued, so a change made right after WatchFolder returns is never missed.
    std::promise<void> reading;
    std::future<void> started = reading.get_future();
    thread_ = std::thread([this, reading = std::move(reading)]() mutable { Run(&reading); });
    started.wait();
  }

  ~DirectoryChangesWatch() override {
    SetEvent(stop_);
    thread_.join();
    // A report already posted finds the watch gone and does nothing (both run on the UI thread).
    *alive_ = false;
    CloseHandle(folder_);
    CloseHandle(stop_);
  }

 private:
  void Run(std::promise<void>* reading) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
      reading->set_value();
      return;
    }
    // DWORD-aligned, as ReadDirectoryChangesW requires.
    std::vector<DWORD> buffer(16 * 1024);
    bool pending = false;  // changes seen and not reported yet
    while (true) {
      ResetEvent(overlapped.hEvent);
      if (!ReadDirectoryChangesW(folder_, buffer.data(),
                                 static_cast<DWORD>(buffer.size() * sizeof(DWORD)), TRUE,
                                 kWatchedChanges, nullptr, &overlapped, nullptr)) {
        break;  // the folder is gone
      }
      if (reading != nullptr) {
        reading->set_value();
        reading = nullptr;
      }
      const HANDLE events[] = {overlapped.hEvent, stop_};
      bool stop = false;
      while (true) {
        const DWORD woken =
            WaitForMultipleObjects(2, events, FALSE, pending ? kQuietMilliseconds : INFINITE);
        if (woken == WAIT_OBJECT_0) {
          DWORD bytes = 0;
          GetOverlappedResult(folder_, &overlapped, &bytes, FALSE);
          pending = true;  // a full buffer (bytes 0) still means changes
          break;
        }
        if (woken == WAIT_TIMEOUT) {
          pending = false;
          Report();
          continue;
        }
        stop = true;
        break;
      }
      if (stop) {
        CancelIo(folder_);
        DWORD bytes = 0;
        GetOverlappedResult(folder_, &overlapped, &bytes, TRUE);
        break;
      }
    }
    if (reading != nullptr) reading->set_value();  // the first read failed: nothing to wait for
    CloseHandle(overlapped.hEvent);
  }

  void Report() {
    post_([on_change = on_change_, alive = alive_] {
      if (*alive) (*on_change)();
    });
  }

  HANDLE folder_;
  HANDLE stop_;
  std::shared_ptr<std::function<void()>> on_change_;
  std::shared_ptr<bool> alive_;
  std::function<void(std::function<void()>)> post_;
  std::thread thread_;
};

}  // namespace

Status WatchFolderTree(const std::string& folder, std::function<void()> on_change,
                       std::function<void(std::function<void()>)> post,
                       std::unique_ptr<FolderWatch>* watch) {
  const HANDLE handle = CreateFileW(
      os::Widen(folder).c_str(), FILE_LIST_DIRECTORY,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os::Win32Error("watching " + folder, GetLastError());
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return os::Win32Error("watching " + folder, error);
  }
  *watch = std::make_unique<DirectoryChangesWatch>(handle, stop, std::move(on_change),
                                                   std::move(post));
  return Status::Ok();
}

}  // namespace lumo::port::win32
