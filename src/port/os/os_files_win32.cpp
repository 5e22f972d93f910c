// Win32 implementation of the OS file facilities. Paths arrive as UTF-8 and
// are converted to UTF-16 for the wide-character API.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "port/os/os_files.h"
#include "port/os/win32_text.h"
#include "util/utf8_path.h"

namespace lumo::os {
// Does the file work through the wide-character Win32 API, widening each path on the way in and
// narrowing the executable's path on the way out. MappedFile::Open resets the object, then tries a
// mapped view and falls back to reading the region into copy_. Either way data_ and size_ describe
// the result, and ReadAt needs nothing else. A mapped object keeps both the view and its mapping
// handle until Reset, while the file handle is closed before Open returns.
std::string CurrentExePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A result that fills the buffer was cut short, so only a smaller n is accepted; otherwise the
    // buffer doubles, 260 to 520 and so on, and the call is repeated.
    if (n < buf.size()) return Narrow(buf.substr(0, n));
    buf.resize(buf.size() * 2);
  }
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool SeekFile(std::FILE* file, uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<int64_t> LastWriteMilliseconds(const std::string& path) {
  // Opened for its attributes only, so the time is the link target's; folders need the backup flag.
  const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME written{};
  const BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  // FILETIME counts 100 ns from 1601-01-01; 11644473600 s lie between that and 1970.
  const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  // 10000 ticks make a millisecond: 116444736010000000 ticks are 11644473601000 ms, which leaves
  // 1000, one second into 1970. The subtraction is signed, so earlier times come out negative.
  return static_cast<int64_t>(ticks / 10000) - INT64_C(11644473600000);
}

std::string LastErrorText() {
  DWORD code = GetLastError();
  if (code != 0) return Win32ErrorText(code);
  return std::strerror(errno);
}

Status AtomicReplace(const std::string& from, const std::string& to) {
  // Without the replace flag an existing target makes the move fail; write-through holds the
  // return until the move has reached the disk.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Status::IOError("Cannot replace " + to + ": " + LastErrorText());
  }
  return Status::Ok();
}

Status MakeExecutable(const std::string&) { return Status::Ok(); }

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool AllowRemoval(const std::string& path) {
  // The C++ library clears the read-only attribute when the owner may write again.
  std::error_code ec;
  std::filesystem::permissions(PathFromUtf8(path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ec);
  return !ec;
}

MappedFile::~MappedFile() { Reset(); }

void MappedFile::Reset() {
  // The view and the mapping object are released separately; after the copying fallback neither is
  // set.
  if (map_base_) UnmapViewOfFile(map_base_);
  if (map_handle_) CloseHandle(map_handle_);
  map_base_ = nullptr;
  map_handle_ = nullptr;
  map_length_ = 0;
  copy_.clear();
  data_ = nullptr;
  size_ = 0;
}

Status MappedFile::Open(const std::string& path, uint64_t offset, uint64_t length) {
  Reset();
  // Others may read, rename or delete the file while this handle is open, but not open it for
  // writing.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Status::IOError("Cannot open " + path + ": " + LastErrorText());
  }
  // MapViewOfFile takes a length of zero as "up to the end of the mapping", so an empty region
  // must return before it.
  if (length == 0) {
    CloseHandle(file);
    return Status::Ok();
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const uint64_t granularity = info.dwAllocationGranularity;
  // Views start at multiples of the allocation granularity, not of the page size. With 65536,
  // offset 70000 and length 100 map 4564 bytes from 65536, and data_ starts 4464 bytes in.
  const uint64_t aligned = offset - offset % granularity;
  const uint64_t span = length + (offset - aligned);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // In a 32-bit process a larger span would be cut by the cast to SIZE_T below.
  if (mapping && span <= SIZE_MAX) {
    void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(aligned >> 32),
                               static_cast<DWORD>(aligned), static_cast<SIZE_T>(span));
    if (base) {
      map_handle_ = mapping;
      map_base_ = base;
      map_length_ = span;
      data_ = static_cast<const uint8_t*>(base) + (offset - aligned);
      size_ = length;
      CloseHandle(file);
      return Status::Ok();
    }
  }
  if (mapping) CloseHandle(mapping);
  // The address space of a 32-bit process may not hold the view: read instead.
  copy_.resize(static_cast<size_t>(length));
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  uint64_t done = 0;
  if (SetFilePointerEx(file, pos, nullptr, FILE_BEGIN)) {
    while (done < length) {
      // ReadFile counts in a DWORD, so a read asks for at most 16 MiB: 40 MiB take at least three.
      DWORD want = static_cast<DWORD>(std::min<uint64_t>(length - done, 1u << 24));
      DWORD got = 0;
      if (!ReadFile(file, copy_.data() + done, want, &got, nullptr) || got == 0) break;
      done += got;
    }
  }
  CloseHandle(file);
  // Cut to the bytes that arrived, so that size_ never covers the zeros resize put in.
  copy_.resize(static_cast<size_t>(done));
  data_ = reinterpret_cast<const uint8_t*>(copy_.data());
  size_ = done;
  return Status::Ok();
}

size_t MappedFile::ReadAt(uint64_t offset, void* dst, size_t n) const {
  if (offset >= size_) return 0;
  // With offset below size_ the subtraction cannot wrap, whatever n is.
  if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
  std::memcpy(dst, data_ + offset, n);
  return n;
}

}  // namespace lumo::os
