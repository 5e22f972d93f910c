// ZipWriter: writes the application archive that the packager appends to the
// runtime. Entries are stored (method 0) or, when asked for and when that makes
// them smaller, raw-deflated (method 8), and every entry is enciphered with the
// traditional PKWARE scheme, sizes and CRC following the data in a data
// descriptor (flags 0x0009), version needed 2.0, made by 2.0 on MS-DOS.
// Folders are entries whose names end with "/" and carry attribute 0x10.
// Zero-length entries still carry the 12-byte encryption header. Archives of
// more than 65,534 entries end with a Zip64 end record as well; nothing else
// about them changes.
//
// The output depends only on what is added, how, and the password: the
// encryption header's leading bytes are a keyed hash of the entry
// (EntryHeaderBytes), not random, and deflating is deterministic for one zlib,
// so the same entries written again give the same archive byte for byte.
//
// An entry is either added whole by the writer (AddFile streams a file of any
// size in two passes) or made ready beforehand by PrepareEntry, which is pure
// and may run on any thread, and then added with AddPrepared: the packager
// prepares small files on worker threads and adds them in order, and gets the
// bytes AddBytes would have written.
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

// How an entry's data is kept. kDeflate deflates it and keeps it stored when
// deflating does not make it smaller.
enum class Compression { kStore, kDeflate };

// The compression worth asking for an entry of this name: stored for the kinds of
// file that are compressed already (images, fonts, audio, video, archives: by the
// extension, in any letter case), deflated for everything else.
Compression CompressionFor(std::string_view entry_name);

// An entry ready to be written: its data compressed as asked and enciphered.
struct PreparedEntry {
  std::string name;
  DosDateTime when;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;     // of the content
  uint64_t size = 0;    // of the content
  std::string stored;   // the encryption header and the enciphered data, as in the archive
};

// Makes a file entry of `content` ready for ZipWriter::AddPrepared. Pure; any thread.
Status PrepareEntry(std::string_view password, std::string name, std::string_view content,
                    DosDateTime when, Compression compression, PreparedEntry* entry);

class ZipWriter {
 public:
  // Called as entries are packed with the number of content bytes (before any
  // compression) packed since the last call.
  using ProgressHandler = std::function<void(uint64_t bytes)>;

  ZipWriter(OutputStream& out, std::string password);

  void SetOnProgress(ProgressHandler handler) { on_progress_ = std::move(handler); }
  // The most deflated bytes of one entry AddFile holds between its two passes
  // (64 MiB unless set).
  void SetDeflatedMemoryLimit(size_t bytes) { deflated_memory_limit_ = bytes; }

  // `name` uses "/" separators; a folder's name ends with "/".
  Status AddDirectory(std::string name, DosDateTime when);
  // Reads `data` once for the digest the encryption header needs and, when
  // deflating, the deflated size, which decides the method. The deflated data is
  // kept from that pass when it is no larger than the deflated-memory limit, else
  // made again from a second read; stored data is always read a second time. Data
  // that differs between the two reads is refused.
  Status AddFile(std::string name, const InputStream& data, DosDateTime when,
                 Compression compression = Compression::kStore);
  Status AddBytes(std::string name, std::string_view data, DosDateTime when,
                  Compression compression = Compression::kStore);
  // An entry PrepareEntry made with this writer's password.
  Status AddPrepared(PreparedEntry entry);

  // Writes the central directory and the end record. No entry may follow.
  Status Finish();

  uint64_t bytes_written() const { return offset_; }
  size_t entry_count() const { return entries_; }

 private:
  Status Emit(const void* data, size_t n);
  // Writes an entry PrepareEntry made: a file's, or a folder's with the folder attribute.
  Status WritePrepared(const PreparedEntry& entry, bool directory);
  // The checks every entry passes before its first byte is written.
  Status CheckRoom(const std::string& name, uint64_t stored_size) const;
  // The local header; the entry's data follows it.
  Status BeginEntry(const std::string& name, DosDateTime when, uint16_t method);
  // The data descriptor after the data, and the entry's central-directory record.
  Status EndEntry(const std::string& name, DosDateTime when, uint16_t method, uint32_t crc,
                  uint64_t stored_size, uint64_t size, uint64_t local_offset, bool directory);

  OutputStream& out_;
  std::string password_;
  ProgressHandler on_progress_;
  size_t deflated_memory_limit_ = 64 << 20;
  uint64_t offset_ = 0;
  size_t entries_ = 0;
  bool finished_ = false;
  std::string central_directory_;
};

}  // namespace lumo
