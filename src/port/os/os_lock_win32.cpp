// Win32 implementation of the store lock (LockFileEx), private folders and file flushing. Paths
// arrive as UTF-8 and reach the wide-character API through std::filesystem paths.
#include <windows.h>

#include <io.h>

#include <filesystem>

#include "port/os/os_files.h"
#include "port/os/os_lock.h"
#include "util/utf8_path.h"

namespace lumo::os {
namespace {

bool IsFolder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

FileLock::~FileLock() { Unlock(); }

Status FileLock::Lock(const std::string& path) {
  Unlock();
  // Every sharing mode: the lock, not the open, keeps other holders out.
  HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Status::IOError("Cannot open the lock file " + path + ": " + LastErrorText());
  }
  OVERLAPPED whole_file{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    const std::string error = LastErrorText();
    CloseHandle(file);
    return Status::IOError("Cannot lock " + path + ": " + error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return Status::Ok();
}

void FileLock::Unlock() {
  if (handle_ == kNoHandle) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED whole_file{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole_file);
  CloseHandle(file);
  handle_ = kNoHandle;
}

Status CreatePrivateFolders(const std::string& path) {
  const std::filesystem::path folder = PathFromUtf8(path);
  if (path.empty() || IsFolder(folder)) return Status::Ok();
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    LUMO_RETURN_IF_ERROR(CreatePrivateFolders(PathToUtf8(parent)));
  }
  // Another process may create the same folder at the same moment; that one is as good.
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (!(error == ERROR_ALREADY_EXISTS && IsFolder(folder))) {
      SetLastError(error);
      return Status::IOError("Cannot create the folder " + path + ": " + LastErrorText());
    }
  }
  return Status::Ok();
}

Status SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0) return Status::IOError(LastErrorText());
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
    return Status::IOError(LastErrorText());
  }
  return Status::Ok();
}

}  // namespace lumo::os
