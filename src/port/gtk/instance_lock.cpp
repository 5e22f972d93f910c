/*
 * Derives file names from an application name and takes a non-blocking exclusive flock, held while
 * the returned object keeps its descriptor open. The lock file stays on disk after release: the
 * lock on it counts, not its presence.
 */
#include "port/gtk/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "port/os/os_error.h"

namespace lumo::port {
namespace {

constexpr size_t kMaxNameCharacters = 64;

class FileInstanceLock : public InstanceLock {
 public:
  explicit FileInstanceLock(int fd) : fd_(fd) {}
  ~FileInstanceLock() override { close(fd_); }  // closing the last descriptor unlocks
  FileInstanceLock(const FileInstanceLock&) = delete;
  FileInstanceLock& operator=(const FileInstanceLock&) = delete;

 private:
  int fd_;
};

uint64_t Fnv1a64(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

// "My App" becomes "lumo-My_App-", 16 hex digits and ".lock". The hash covers the full, unaltered
// name, so names that differ only in replaced characters or beyond the 64th byte still get
// different files.
std::string InstanceLockFileName(const std::string& name) {
  std::string file = "lumo-";
  for (size_t i = 0; i < name.size() && i < kMaxNameCharacters; ++i) {
    const char c = name[i];
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    file += safe ? c : '_';
  }
  char hash[24];
  std::snprintf(hash, sizeof(hash), "-%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
  return file + hash + ".lock";
}

// Always 26 characters, whatever the name's length, since a Unix socket address has room for only
// a short path.
std::string InstanceSocketFileName(const std::string& name) {
  char file[40];
  std::snprintf(file, sizeof(file), "lumo-%016llx.sock",
                static_cast<unsigned long long>(Fnv1a64(name)));
  return file;
}

std::unique_ptr<InstanceLock> AcquireFileLock(const std::string& path, bool* already_held,
                                              Status* status) {
  *already_held = false;
  // O_NOFOLLOW: in a shared temp folder, a planted symbolic link must not
  // redirect us to another file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *status = os::PosixError("gtk: cannot open the instance lock " + path, errno);
    return nullptr;
  }
  int rc;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; only an interrupting
    // signal causes a retry.
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EWOULDBLOCK) {
      *status = os::PosixError("gtk: cannot lock " + path, errno);
      close(fd);
      return nullptr;
    }
    *already_held = true;
  }
  *status = Status::Ok();
  // Also reached when the lock is held elsewhere: the object is then non-null but its descriptor
  // holds no lock, so callers must check *already_held.
  return std::make_unique<FileInstanceLock>(fd);
}

}  // namespace lumo::port
