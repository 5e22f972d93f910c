// Byte streams shared by the archive reader, writer and the packager.
//
// InputStream is a random-access, read-only view of bytes (an archive in
// memory, a mapped file, a file on disk). OutputStream receives bytes in order.
// Neither owns what it reads from unless the concrete class says so. Streams
// are not thread-safe; one thread uses a stream at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/status.h"

namespace lumo {

class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `n` bytes at `offset` into `dst`; returns how many were read
  // (fewer only at the end of the stream or on a read error).
  virtual size_t ReadAt(uint64_t offset, void* dst, size_t n) const = 0;
  // The whole stream as one block of memory, or nullptr when it is not held
  // in memory. Readers use it to work in place without copying.
  virtual const uint8_t* Data() const { return nullptr; }
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Status Write(const void* src, size_t n) = 0;
  // Room for `n` more bytes at the end, for a writer that fills them in place (deciphering
  // straight into the destination saves a copy), or nullptr when the stream has no such room;
  // the caller then uses Write.
  virtual uint8_t* Append(size_t /*n*/) { return nullptr; }
};

// Bytes held in memory: readable as an InputStream, appendable as an OutputStream.
class MemoryStream : public InputStream, public OutputStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemoryStream(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}

  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override;
  const uint8_t* Data() const override { return bytes_.data(); }
  Status Write(const void* src, size_t n) override;
  uint8_t* Append(size_t n) override;

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::string ToString() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<uint8_t> bytes_;
};

// A read-only window [offset, offset + size) of another stream, which must
// outlive the view.
class SubStream : public InputStream {
 public:
  SubStream(const InputStream& base, uint64_t offset, uint64_t size);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override;
  const uint8_t* Data() const override;

 private:
  const InputStream& base_;
  uint64_t offset_;
  uint64_t size_;
};

// A file on disk opened for reading.
class FileInputStream : public InputStream {
 public:
  FileInputStream() = default;
  ~FileInputStream() override;
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;

  Status Open(const std::string& path);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override;

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  mutable uint64_t position_ = 0;
};

// A file on disk opened for writing; `Open` creates or truncates it and
// `OpenForAppend` keeps its bytes and writes after them.
class FileOutputStream : public OutputStream {
 public:
  FileOutputStream() = default;
  ~FileOutputStream() override;
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  Status Open(const std::string& path);
  Status OpenForAppend(const std::string& path);
  Status Write(const void* src, size_t n) override;
  // Flushes and asks the OS to put the bytes on the disk, so that a file replaced by this one
  // afterwards is whole even after a power loss.
  Status Sync();
  // Flushes and closes; reports a failure to write buffered bytes.
  Status Close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

// Reads the whole file at `path` into `bytes`.
Status ReadFileToString(const std::string& path, std::string* bytes);

}  // namespace lumo
