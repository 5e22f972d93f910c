// ZipWriter: writes the application archive that the packager appends to the
// runtime. Every entry is stored (not compressed) and enciphered with the
// traditional PKWARE scheme, sizes and CRC following the data in a data
// descriptor (flags 0x0009), version needed 2.0, made by 2.0 on MS-DOS.
// Folders are entries whose names end with "/" and carry attribute 0x10.
// Zero-length entries still carry the 12-byte encryption header. Archives of
// more than 65,534 entries end with a Zip64 end record as well; nothing else
// about them changes.
//
// The output depends only on what is added and the password: the encryption
// header's leading bytes are a keyed hash of the entry (EntryHeaderBytes), not
// random, so the same entries written again give the same archive byte for byte.
//
// Offsets count from the archive's first byte, whatever precedes it later.
// The writer does not own its output stream. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "util/sha256.h"
#include "util/status.h"
#include "util/stream.h"

namespace lumo {

struct DosDateTime {
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Local time `t` in MS-DOS form; times before 1980 become 1980-01-01 00:00, times after 2107
// the last moment of 2107.
DosDateTime ToDosDateTime(std::time_t t);
// The same in UTC, whatever the local time zone: for times that must give the same archive on
// every machine (SOURCE_DATE_EPOCH). Seconds since 1970 as 64 bits, since a 32-bit time_t (the
// i686 Windows build's) ends in 2038.
DosDateTime ToDosDateTimeUtc(int64_t seconds_since_1970);

// The 11 leading bytes of an entry's encryption header: HMAC-SHA-256, keyed with
// the password, of the entry's name, time, size and content digest. Unpredictable
// without the password, equal only for equal entries.
std::array<uint8_t, 11> EntryHeaderBytes(std::string_view password, std::string_view name,
                                         DosDateTime when, uint64_t size,
                                         const Sha256Digest& content);

class ZipWriter {
 public:
  // Called after every block of entry data with the number of bytes written.
  using ProgressHandler = std::function<void(uint64_t bytes)>;

  ZipWriter(OutputStream& out, std::string password);

  void SetOnProgress(ProgressHandler handler) { on_progress_ = std::move(handler); }

  // `name` uses "/" separators; a folder's name ends with "/".
  Status AddDirectory(std::string name, DosDateTime when);
  Status AddFile(std::string name, const InputStream& data, DosDateTime when);
  Status AddBytes(std::string name, std::string_view data, DosDateTime when);

  // Writes the central directory and the end record. No entry may follow.
  Status Finish();

  uint64_t bytes_written() const { return offset_; }
  size_t entry_count() const { return entries_; }

 private:
  Status AddEntry(std::string name, const InputStream& data, DosDateTime when, bool directory);
  Status Emit(const void* data, size_t n);

  OutputStream& out_;
  std::string password_;
  ProgressHandler on_progress_;
  uint64_t offset_ = 0;
  size_t entries_ = 0;
  bool finished_ = false;
  std::string central_directory_;
};

}  // namespace lumo
