// POSIX implementation of the OS file facilities.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "port/os/os_error.h"
#include "port/os/os_files.h"

namespace lumo::os {

// Answers file questions through POSIX calls that take the path bytes as they come, turning a
// failure into a Status or a plain "nothing" value. MappedFile::Open drops whatever the object
// held, then maps the region or reads it into copy_; both ways end in data_ and size_, which are
// all that ReadAt looks at. map_base_ is set only for a real mapping, which is how Reset knows
// whether to unmap.
std::string CurrentExePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool SeekFile(std::FILE* file, uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::optional<int64_t> LastWriteMilliseconds(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // Parts of a millisecond are dropped: 5 s and 1999999 ns give 5001.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string LastErrorText() { return std::strerror(errno); }

Status AtomicReplace(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return PosixError("Cannot replace " + to, errno);
  }
  return Status::Ok();
}

Status MakeExecutable(const std::string& path) {
  struct stat st {};
  // chmod sets the whole mode, so the present bits are read first and kept: 0644 becomes 0755.
  if (stat(path.c_str(), &st) != 0 ||
      chmod(path.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) != 0) {
    return PosixError("Cannot make " + path + " executable", errno);
  }
  return Status::Ok();
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool AllowRemoval(const std::string&) { return false; }

MappedFile::~MappedFile() { Reset(); }

void MappedFile::Reset() {
  if (map_base_) munmap(map_base_, static_cast<size_t>(map_length_));
  map_base_ = nullptr;
  map_length_ = 0;
  copy_.clear();
  data_ = nullptr;
  size_ = 0;
}

Status MappedFile::Open(const std::string& path, uint64_t offset, uint64_t length) {
  Reset();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PosixError("Cannot open " + path, errno);
  // mmap refuses a length of zero, so an empty region stays unmapped with data_ null; a missing
  // file has already failed above.
  if (length == 0) {
    close(fd);
    return Status::Ok();
  }
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // mmap takes only page-aligned offsets. With 4096-byte pages, offset 5000 and length 100 map
  // 1004 bytes from 4096, and data_ starts 904 bytes in.
  const uint64_t aligned = offset - offset % page;
  const uint64_t span = length + (offset - aligned);
  void* base = mmap(nullptr, static_cast<size_t>(span), PROT_READ, MAP_PRIVATE, fd,
                    static_cast<off_t>(aligned));
  if (base != MAP_FAILED) {
    map_base_ = base;
    map_length_ = span;
    data_ = static_cast<const uint8_t*>(base) + (offset - aligned);
    size_ = length;
    // The mapping stays valid without the descriptor.
    close(fd);
    return Status::Ok();
  }
  // Some file systems cannot be mapped: read the region instead.
  copy_.resize(static_cast<size_t>(length));
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, copy_.data() + done, static_cast<size_t>(length - done),
                      static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  close(fd);
  copy_.resize(static_cast<size_t>(done));
  data_ = reinterpret_cast<const uint8_t*>(copy_.data());
  size_ = done;
  return Status::Ok();
}

size_t MappedFile::ReadAt(uint64_t offset, void* dst, size_t n) const {
  if (offset >= size_) return 0;
  // Subtracting cannot wrap, as offset is below size_ here; offset + n could.
  if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
  std::memcpy(dst, data_ + offset, n);
  return n;
}

}  // namespace lumo::os
