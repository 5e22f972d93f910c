// Operating-system pieces of the per-user stores: an exclusive lock held between processes on a
// lock file, folders that only the user may enter, and flushing a written file to the disk.
// One implementation per OS (posix: flock, mkdir 0700, fsync; win32: LockFileEx,
// CreateDirectoryW, FlushFileBuffers).
//
// A FileLock owns its open lock file and releases the lock when destroyed or when its process
// ends (the OS drops it with the last handle), so a crashed holder never blocks the others.
// Locks exclude each other between processes and between FileLock objects of one process.
// Any thread may use its own FileLock object; one object is not shared between threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "util/status.h"

namespace lumo::os {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the file at `path` (created empty when missing; its folder must exist) and waits
  // until this object holds the exclusive lock on it.
  Status Lock(const std::string& path);
  // Releases the lock and closes the file; nothing when not locked.
  void Unlock();
  bool locked() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // file descriptor (POSIX) or HANDLE (Windows)
};

// Creates the folder `path` and its missing parents; each folder created here may be entered by
// its owner only (mode 0700 on POSIX; Windows folders inherit the user profile's access rules).
// An existing folder is left as it is.
Status CreatePrivateFolders(const std::string& path);

// Flushes `file`'s buffers and asks the OS to write its contents to the disk, so that a file
// replaced afterwards is complete even after a power loss.
Status SyncFile(std::FILE* file);

}  // namespace lumo::os
