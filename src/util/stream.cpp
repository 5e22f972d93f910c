/*
 * Reads and writes bytes through one interface, whether they lie in memory, in a window of another
 * stream or in a C file. The file streams own their handle and close it when destroyed or
 * reopened, while a window only borrows its base. Written bytes may still sit in the C library's
 * buffer, and the destructor ignores a failing close, so a writer must call Close to learn whether
 * everything was written.
 */
#include "util/stream.h"

#include <algorithm>
#include <cstring>

#include "port/os/os_files.h"
#include "port/os/os_lock.h"

namespace lumo {

size_t MemoryStream::ReadAt(uint64_t offset, void* dst, size_t n) const {
  // An empty read may come with no buffer at all (the data of an empty vector), which memcpy
  // must not be given even for zero bytes.
  if (offset >= bytes_.size() || n == 0) return 0;
  size_t count = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
  std::memcpy(dst, bytes_.data() + offset, count);
  return count;
}

Status MemoryStream::Write(const void* src, size_t n) {
  const auto* p = static_cast<const uint8_t*>(src);
  // `src` must not point into this stream's own bytes, because inserting a vector's own range into
  // itself is undefined.
  bytes_.insert(bytes_.end(), p, p + n);
  return Status::Ok();
}

// The new bytes are zero and count in Size() at once. The pointer holds only until the stream
// grows again.
uint8_t* MemoryStream::Append(size_t n) {
  const size_t old_size = bytes_.size();
  bytes_.resize(old_size + n);
  return bytes_.data() + old_size;
}

// The window is clamped to the base: offset 90 and size 50 over 100 bytes leave 10, and an offset
// of 120 leaves none. `offset_` must be declared before `size_`, which is computed from it.
SubStream::SubStream(const InputStream& base, uint64_t offset, uint64_t size)
    : base_(base),
      offset_(std::min(offset, base.Size())),
      size_(std::min(size, base.Size() - offset_)) {}

size_t SubStream::ReadAt(uint64_t offset, void* dst, size_t n) const {
  if (offset >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  return base_.ReadAt(offset_ + offset, dst, n);
}

const uint8_t* SubStream::Data() const {
  const uint8_t* base = base_.Data();
  return base ? base + offset_ : nullptr;
}

FileInputStream::~FileInputStream() {
  if (file_) std::fclose(file_);
}

Status FileInputStream::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = os::OpenFile(path, "rb");
  if (!file_) return Status::IOError("Cannot open " + path + ": " + os::LastErrorText());
  int64_t size = os::FileSizeOf(path);
  size_ = size < 0 ? 0 : static_cast<uint64_t>(size);
  position_ = 0;
  return Status::Ok();
}

size_t FileInputStream::ReadAt(uint64_t offset, void* dst, size_t n) const {
  if (!file_) return 0;
  // Sequential reads skip the seek, since `position_` follows the file's own position.
  if (offset != position_) {
    if (!os::SeekFile(file_, offset)) return 0;
    position_ = offset;
  }
  size_t got = std::fread(dst, 1, n, file_);
  position_ += got;
  return got;
}

FileOutputStream::~FileOutputStream() {
  if (file_) std::fclose(file_);
}

Status FileOutputStream::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  path_ = path;
  file_ = os::OpenFile(path, "wb");
  if (!file_) return Status::IOError("Cannot create " + path + ": " + os::LastErrorText());
  return Status::Ok();
}

Status FileOutputStream::OpenForAppend(const std::string& path) {
  if (file_) std::fclose(file_);
  path_ = path;
  file_ = os::OpenFile(path, "ab");
  if (!file_) return Status::IOError("Cannot open " + path + ": " + os::LastErrorText());
  return Status::Ok();
}

Status FileOutputStream::Write(const void* src, size_t n) {
  if (!file_) return Status::IOError("Write to a closed file");
  if (n && std::fwrite(src, 1, n, file_) != n) {
    return Status::IOError("Cannot write " + path_ + ": " + os::LastErrorText());
  }
  return Status::Ok();
}

Status FileOutputStream::Sync() {
  if (!file_) return Status::InvalidArgument("The file is not open for writing");
  const Status st = os::SyncFile(file_);
  if (!st.ok()) return Status::IOError("Cannot write " + path_ + ": " + st.message());
  return Status::Ok();
}

Status FileOutputStream::Close() {
  if (!file_) return Status::Ok();
  bool flushed = std::fflush(file_) == 0;
  bool closed = std::fclose(file_) == 0;
  // Cleared even after a failure, because fclose has released the handle and the destructor must
  // not close it again.
  file_ = nullptr;
  if (!flushed || !closed) {
    return Status::IOError("Cannot write " + path_ + ": " + os::LastErrorText());
  }
  return Status::Ok();
}

Status ReadFileToString(const std::string& path, std::string* bytes) {
  FileInputStream in;
  LUMO_RETURN_IF_ERROR(in.Open(path));
  bytes->resize(static_cast<size_t>(in.Size()));
  // A short read is an error here; an empty file passes with 0 bytes on both sides.
  if (in.ReadAt(0, bytes->data(), bytes->size()) != bytes->size()) {
    return Status::IOError("Cannot read " + path);
  }
  return Status::Ok();
}

}  // namespace lumo
