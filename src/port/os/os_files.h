// Operating-system file facilities used by the portable core: opening files by
// UTF-8 path, 64-bit seeks, read-only mapping, atomic replacement, the path of
// the running executable. One implementation per OS (posix, win32); nothing
// else in src/ outside src/port/ calls the OS for files.
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "util/status.h"
#include "util/stream.h"

namespace lumo::os {

// Full path of the running executable's file.
std::string CurrentExePath();

// fopen with a UTF-8 path; nullptr on failure (errno-style detail via LastErrorText).
std::FILE* OpenFile(const std::string& path, const char* mode);
bool SeekFile(std::FILE* file, uint64_t offset);
// Size of the file at `path`, or -1 when there is no such file.
int64_t FileSizeOf(const std::string& path);
// When the file or folder at `path` was last written, in milliseconds since 1970-01-01 UTC, links
// followed; nullopt when there is nothing there. (The C++ library keeps whole seconds on Windows.)
std::optional<int64_t> LastWriteMilliseconds(const std::string& path);
// Text of the last OS error of this thread, for messages ("No such file or directory").
std::string LastErrorText();

// Replaces `to` with `from` in one step: readers see the old file or the new, never a torn one.
Status AtomicReplace(const std::string& from, const std::string& to);
// Marks a file as executable by its owner, group and others where the OS has such a bit.
Status MakeExecutable(const std::string& path);
bool IsTerminal(std::FILE* stream);
// Makes the file at `path` removable where the OS refuses to delete a read-only file (Windows:
// its read-only attribute is cleared, as the owner of its folder may). False when nothing was
// changed, always on POSIX, where the folder's permissions alone decide.
bool AllowRemoval(const std::string& path);

// A read-only region of a file: mapped where the OS allows, else copied into
// memory. Either way Data() gives the bytes in place and they never change.
class MappedFile : public InputStream {
 public:
  MappedFile() = default;
  ~MappedFile() override;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps `length` bytes from `offset` of the file at `path`.
  Status Open(const std::string& path, uint64_t offset, uint64_t length);
  bool mapped() const { return map_base_ != nullptr; }

  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override;
  const uint8_t* Data() const override { return data_; }

 private:
  void Reset();

  void* map_base_ = nullptr;  // start of the OS mapping (page aligned)
  uint64_t map_length_ = 0;
  void* map_handle_ = nullptr;  // Windows file-mapping handle
  std::string copy_;            // used when mapping is not possible
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace lumo::os
