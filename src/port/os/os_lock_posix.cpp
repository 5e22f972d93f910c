// POSIX implementation of the store lock (flock), private folders and file flushing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "port/os/os_error.h"
#include "port/os/os_lock.h"

namespace lumo::os {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FileLock::~FileLock() { Unlock(); }

Status FileLock::Lock(const std::string& path) {
  Unlock();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return PosixError("Cannot open the lock file " + path, errno);
  // flock locks belong to the open file description: two opens in one process exclude each
  // other as two processes do, and the lock dies with the descriptor.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    return PosixError("Cannot lock " + path, error);
  }
  handle_ = fd;
  return Status::Ok();
}

void FileLock::Unlock() {
  if (handle_ == kNoHandle) return;
  // Closing the descriptor releases the lock.
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

Status CreatePrivateFolders(const std::string& path) {
  if (path.empty() || IsFolder(path)) return Status::Ok();
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && parent != std::filesystem::path(path)) {
    LUMO_RETURN_IF_ERROR(CreatePrivateFolders(parent.string()));
  }
  // Another process may create the same folder at the same moment; that one is as good.
  if (mkdir(path.c_str(), 0700) != 0) {
    const int error = errno;
    if (!(error == EEXIST && IsFolder(path))) {
      return PosixError("Cannot create the folder " + path, error);
    }
  }
  return Status::Ok();
}

Status SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
    return PosixError("", errno);
  }
  return Status::Ok();
}

}  // namespace lumo::os
