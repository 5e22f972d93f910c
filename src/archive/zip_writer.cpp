#include "archive/zip_writer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <zlib.h>

#include "archive/crc32.h"
#include "archive/pkware_cipher.h"
#include "port/os/os_locale.h"
#include "util/ascii.h"
#include "util/bytes.h"

namespace lumo {
namespace {

constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = 0x0014;
constexpr uint16_t kFlags = 0x0009;  // enciphered, sizes in a data descriptor
constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr size_t kMaxEntries = 0xFFFFFF;
// From this count on the end record defers to a Zip64 end record.
constexpr size_t kZip64EntryCount = 0xFFFF;
constexpr uint64_t kMaxOffset = 0xFFFFFFFE;
constexpr size_t kBlock = 1 << 20;

// A calendar date and time in MS-DOS form, within the years it can hold (1980 to 2107).
DosDateTime FromCalendar(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return FromCalendar(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return FromCalendar(2107, 12, 31, 23, 59, 59);
  DosDateTime result;
  result.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  result.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  return result;
}

}  // namespace

DosDateTime ToDosDateTime(std::time_t t) {
  std::tm tm{};
  // A time the system cannot convert is dated like one before 1980.
  if (!os::LocalTime(t, &tm)) return FromCalendar(0, 1, 1, 0, 0, 0);
  return FromCalendar(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
}

DosDateTime ToDosDateTimeUtc(int64_t seconds_since_1970) {
  using namespace std::chrono;
  const sys_seconds when{seconds{seconds_since_1970}};
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss clock{when - day};
  return FromCalendar(
      static_cast<int>(date.year()), static_cast<int>(unsigned{date.month()}),
      static_cast<int>(unsigned{date.day()}), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
}

std::array<uint8_t, 11> EntryHeaderBytes(std::string_view password, std::string_view name,
                                         DosDateTime when, uint64_t size,
                                         const Sha256Digest& content) {
  std::string message = "lumo archive entry\n";
  message += name;
  message.push_back('\0');
  AppendLE16(message, when.time);
  AppendLE16(message, when.date);
  AppendLE64(message, size);
  message.append(reinterpret_cast<const char*>(content.data()), content.size());
  const Sha256Digest mac = HmacSha256(password, message);
  std::array<uint8_t, 11> bytes;
  std::copy_n(mac.begin(), bytes.size(), bytes.begin());
  return bytes;
}

Compression CompressionFor(std::string_view entry_name) {
  // Formats that are compressed already: deflating them gains little or nothing
  // and costs the runtime an inflate each time they are served.
  static constexpr std::string_view kCompressed[] = {
      // images
      "png", "jpg", "jpeg", "jfif", "gif", "webp", "avif", "heic", "heif", "jxl",
      // fonts
      "woff", "woff2",
      // audio and video (WAV too: PCM deflates poorly, and media is read in ranges)
      "mp3", "m4a", "aac", "ogg", "oga", "opus", "flac", "wav", "weba", "mp4", "m4v", "ogv",
      "webm", "mkv", "mov", "avi",
      // archives and compressed streams
      "zip", "gz", "tgz", "bz2", "xz", "7z", "rar", "br", "zst", "lz", "lz4", "lzma", "jar", "cab"};
  const size_t slash = entry_name.rfind('/');
  const std::string_view base = entry_name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return Compression::kDeflate;
  const std::string_view extension = base.substr(dot + 1);
  for (std::string_view known : kCompressed) {
    if (EqualsIgnoringAsciiCase(known, extension)) return Compression::kStore;
  }
  return Compression::kDeflate;
}

namespace {

// Raw deflate (no zlib or gzip wrapper), as ZIP's method 8 holds it, at zlib's
// default level (Info-ZIP's default as well). One state per entry at a time.
class RawDeflate {
 public:
  RawDeflate() { ready_ = deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~RawDeflate() {
    if (ready_) deflateEnd(&z_);
  }
  RawDeflate(const RawDeflate&) = delete;
  RawDeflate& operator=(const RawDeflate&) = delete;

  // Starts a new entry.
  Status Reset() {
    if (!ready_ || deflateReset(&z_) != Z_OK) return Status::IOError("Cannot start deflating");
    return Status::Ok();
  }

  // Deflates all of `data` into `out` (at most `capacity` bytes). False when the
  // deflated data would not fit.
  bool All(const uint8_t* data, size_t n, uint8_t* out, size_t capacity, size_t* written) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(capacity);
    const int result = deflate(&z_, Z_FINISH);
    *written = capacity - z_.avail_out;
    return result == Z_STREAM_END;
  }

  // Deflates a piece of the data, the last one with `last`, handing every piece
  // of output to `sink(const uint8_t*, size_t)`, which returns a Status.
  template <class Sink>
  Status Piece(const uint8_t* data, size_t n, bool last, const Sink& sink) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      z_.next_out = out_;
      z_.avail_out = sizeof(out_);
      const int result = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) return Status::IOError("Deflating failed");
      const size_t produced = sizeof(out_) - z_.avail_out;
      if (produced > 0) LUMO_RETURN_IF_ERROR(sink(out_, produced));
      if (last ? result == Z_STREAM_END : z_.avail_out != 0) return Status::Ok();
    }
  }

 private:
  static constexpr int kLevel = 6;
  z_stream z_{};
  bool ready_ = false;
  uint8_t out_[1 << 16];
};

// The encryption header: bytes derived from the entry, then the check byte, the
// high byte of the time (the reader checks it against the time because flag bit
// 3 is set), enciphered into `out`.
void WriteCryptHeader(PkwareCipher& cipher, std::string_view password, std::string_view name,
                      DosDateTime when, uint64_t size, const Sha256Digest& content, uint8_t* out) {
  const auto derived = EntryHeaderBytes(password, name, when, size, content);
  std::copy(derived.begin(), derived.end(), out);
  out[11] = static_cast<uint8_t>(when.time >> 8);
  cipher.Encrypt(out, PkwareCipher::kHeaderSize);
}

Status CheckName(const std::string& name) {
  if (name.empty() || name.size() > 0xFFFF) {
    return Status::InvalidArgument("Invalid entry name \"" + name + "\"");
  }
  return Status::Ok();
}

}  // namespace

Status PrepareEntry(std::string_view password, std::string name, std::string_view content,
                    DosDateTime when, Compression compression, PreparedEntry* entry) {
  LUMO_RETURN_IF_ERROR(CheckName(name));
  const auto* data = reinterpret_cast<const uint8_t*>(content.data());
  const size_t size = content.size();
  if (size > kMaxOffset - PkwareCipher::kHeaderSize) {
    return Status::InvalidArgument("The archive would exceed 4 GiB at \"" + name + "\"");
  }
  entry->name = std::move(name);
  entry->when = when;
  entry->size = size;
  entry->crc = Crc32(0, data, size);
  entry->method = 0;
  std::string& stored = entry->stored;
  stored.resize(PkwareCipher::kHeaderSize + size);
  auto* out = reinterpret_cast<uint8_t*>(stored.data());
  uint8_t* payload = out + PkwareCipher::kHeaderSize;
  // Deflated straight into place; kept only when smaller than the content.
  if (compression == Compression::kDeflate && size > 0) {
    thread_local RawDeflate deflater;
    size_t deflated = 0;
    LUMO_RETURN_IF_ERROR(deflater.Reset());
    if (deflater.All(data, size, payload, size, &deflated) && deflated < size) {
      entry->method = 8;
      stored.resize(PkwareCipher::kHeaderSize + deflated);
      out = reinterpret_cast<uint8_t*>(stored.data());
      payload = out + PkwareCipher::kHeaderSize;
    }
  }
  PkwareCipher cipher(password);
  WriteCryptHeader(cipher, password, entry->name, when, size, Sha256(content), out);
  if (entry->method == 8) {
    cipher.Encrypt(payload, stored.size() - PkwareCipher::kHeaderSize);
  } else {
    cipher.Encrypt(data, payload, size);
  }
  return Status::Ok();
}

ZipWriter::ZipWriter(OutputStream& out, std::string password)
    : out_(out), password_(std::move(password)) {}

Status ZipWriter::Emit(const void* data, size_t n) {
  LUMO_RETURN_IF_ERROR(out_.Write(data, n));
  offset_ += n;
  return Status::Ok();
}

Status ZipWriter::CheckRoom(const std::string& name, uint64_t stored_size) const {
  if (finished_) return Status::InvalidArgument("The archive is already finished");
  LUMO_RETURN_IF_ERROR(CheckName(name));
  if (entries_ >= kMaxEntries) {
    return Status::InvalidArgument("Too many entries: an archive holds at most " +
                                   std::to_string(kMaxEntries));
  }
  if (stored_size > kMaxOffset || offset_ > kMaxOffset) {
    return Status::InvalidArgument("The archive would exceed 4 GiB at \"" + name + "\"");
  }
  return Status::Ok();
}

Status ZipWriter::BeginEntry(const std::string& name, DosDateTime when, uint16_t method) {
  std::string header;
  AppendLE32(header, 0x04034B50);
  AppendLE16(header, kVersionNeeded);
  AppendLE16(header, kFlags);
  AppendLE16(header, method);
  AppendLE16(header, when.time);
  AppendLE16(header, when.date);
  AppendLE32(header, 0);  // CRC and sizes follow in the data descriptor
  AppendLE32(header, 0);
  AppendLE32(header, 0);
  AppendLE16(header, static_cast<uint16_t>(name.size()));
  AppendLE16(header, 0);
  header += name;
  return Emit(header.data(), header.size());
}

Status ZipWriter::EndEntry(const std::string& name, DosDateTime when, uint16_t method,
                           uint32_t crc, uint64_t stored_size, uint64_t size,
                           uint64_t local_offset, bool directory) {
  std::string descriptor;
  AppendLE32(descriptor, 0x08074B50);
  AppendLE32(descriptor, crc);
  AppendLE32(descriptor, static_cast<uint32_t>(stored_size));
  AppendLE32(descriptor, static_cast<uint32_t>(size));
  LUMO_RETURN_IF_ERROR(Emit(descriptor.data(), descriptor.size()));

  std::string& cd = central_directory_;
  AppendLE32(cd, 0x02014B50);
  AppendLE16(cd, kVersionMadeBy);
  AppendLE16(cd, kVersionNeeded);
  AppendLE16(cd, kFlags);
  AppendLE16(cd, method);
  AppendLE16(cd, when.time);
  AppendLE16(cd, when.date);
  AppendLE32(cd, crc);
  AppendLE32(cd, static_cast<uint32_t>(stored_size));
  AppendLE32(cd, static_cast<uint32_t>(size));
  AppendLE16(cd, static_cast<uint16_t>(name.size()));
  AppendLE16(cd, 0);  // extra field
  AppendLE16(cd, 0);  // comment
  AppendLE16(cd, 0);  // disk number start
  AppendLE16(cd, 0);  // internal attributes
  AppendLE32(cd, directory ? kDirectoryAttribute : 0);
  AppendLE32(cd, static_cast<uint32_t>(local_offset));
  cd += name;
  ++entries_;
  return Status::Ok();
}

Status ZipWriter::AddDirectory(std::string name, DosDateTime when) {
  if (name.empty() || name.back() != '/') name.push_back('/');
  PreparedEntry entry;
  LUMO_RETURN_IF_ERROR(PrepareEntry(password_, std::move(name), {}, when, Compression::kStore,
                                    &entry));
  return WritePrepared(entry, /*directory=*/true);
}

Status ZipWriter::AddBytes(std::string name, std::string_view data, DosDateTime when,
                           Compression compression) {
  PreparedEntry entry;
  LUMO_RETURN_IF_ERROR(PrepareEntry(password_, std::move(name), data, when, compression, &entry));
  return AddPrepared(std::move(entry));
}

Status ZipWriter::AddPrepared(PreparedEntry entry) {
  return WritePrepared(entry, /*directory=*/false);
}

Status ZipWriter::WritePrepared(const PreparedEntry& entry, bool directory) {
  LUMO_RETURN_IF_ERROR(CheckRoom(entry.name, entry.stored.size()));
  const uint64_t local_offset = offset_;
  LUMO_RETURN_IF_ERROR(BeginEntry(entry.name, entry.when, entry.method));
  LUMO_RETURN_IF_ERROR(Emit(entry.stored.data(), entry.stored.size()));
  if (on_progress_ && !directory) on_progress_(entry.size);
  return EndEntry(entry.name, entry.when, entry.method, entry.crc, entry.stored.size(),
                  entry.size, local_offset, directory);
}

Status ZipWriter::AddFile(std::string name, const InputStream& data, DosDateTime when,
                          Compression compression) {
  const uint64_t size = data.Size();
  LUMO_RETURN_IF_ERROR(CheckRoom(name, size + PkwareCipher::kHeaderSize));
  const bool deflate = compression == Compression::kDeflate && size > 0;

  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(size, kBlock)));
  // Reads the data block by block into `block` and hands each block to `use`.
  auto each_block = [&](const auto& use) -> Status {
    for (uint64_t done = 0; done < size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, kBlock));
      if (data.ReadAt(done, block.data(), n) != n) {
        return Status::IOError("Cannot read the data of \"" + name + "\"");
      }
      done += n;
      LUMO_RETURN_IF_ERROR(use(n, done == size));
    }
    return Status::Ok();
  };

  // First pass: the CRC and digest, which the encryption header needs before the
  // data, and when deflating the deflated size, which decides the method.
  uint32_t crc = 0;
  Sha256Hasher content;
  std::unique_ptr<RawDeflate> deflater;
  if (deflate) {
    deflater = std::make_unique<RawDeflate>();
    LUMO_RETURN_IF_ERROR(deflater->Reset());
  }
  uint64_t deflated_size = 0;
  std::string kept;  // the deflated data, while it is small enough to keep
  bool keeping = true;
  LUMO_RETURN_IF_ERROR(each_block([&](size_t n, bool last) {
    crc = Crc32(crc, block.data(), n);
    content.Update(block.data(), n);
    if (!deflate) return Status::Ok();
    return deflater->Piece(block.data(), n, last, [&](const uint8_t* out, size_t produced) {
      deflated_size += produced;
      keeping = keeping && deflated_size <= deflated_memory_limit_;
      if (keeping) {
        kept.append(reinterpret_cast<const char*>(out), produced);
      } else {
        kept = std::string();
      }
      return Status::Ok();
    });
  }));
  const uint16_t method = deflate && deflated_size < size ? 8 : 0;
  const uint64_t stored_size = (method == 8 ? deflated_size : size) + PkwareCipher::kHeaderSize;

  const uint64_t local_offset = offset_;
  LUMO_RETURN_IF_ERROR(BeginEntry(name, when, method));
  PkwareCipher cipher(password_);
  uint8_t crypt_header[PkwareCipher::kHeaderSize];
  WriteCryptHeader(cipher, password_, name, when, size, content.Finish(), crypt_header);
  LUMO_RETURN_IF_ERROR(Emit(crypt_header, sizeof(crypt_header)));

  // Enciphers and writes a piece of deflated data (`block` may still hold input
  // the deflater has not taken).
  std::vector<uint8_t> enciphered;
  auto emit_enciphered = [&](const uint8_t* piece, size_t n) {
    enciphered.resize(std::max(enciphered.size(), n));
    cipher.Encrypt(piece, enciphered.data(), n);
    return Emit(enciphered.data(), n);
  };
  if (method == 8 && keeping) {
    // Deflated in the first pass from the very bytes the digest covers.
    for (size_t at = 0; at < kept.size(); at += block.size()) {
      const size_t n = std::min(block.size(), kept.size() - at);
      LUMO_RETURN_IF_ERROR(emit_enciphered(reinterpret_cast<const uint8_t*>(kept.data()) + at, n));
    }
    if (on_progress_) on_progress_(size);
  } else {
    // Second pass: the data read again, and checked against the first.
    uint32_t second_crc = 0;
    uint64_t second_deflated = 0;
    if (method == 8) LUMO_RETURN_IF_ERROR(deflater->Reset());
    LUMO_RETURN_IF_ERROR(each_block([&](size_t n, bool last) {
      second_crc = Crc32(second_crc, block.data(), n);
      if (method == 8) {
        LUMO_RETURN_IF_ERROR(
            deflater->Piece(block.data(), n, last, [&](const uint8_t* out, size_t produced) {
              second_deflated += produced;
              // Never more than the first pass wrote: the descriptor says that size.
              if (second_deflated > deflated_size) return Status::Ok();
              return emit_enciphered(out, produced);
            }));
      } else {
        cipher.Encrypt(block.data(), n);
        LUMO_RETURN_IF_ERROR(Emit(block.data(), n));
      }
      if (on_progress_) on_progress_(n);
      return Status::Ok();
    }));
    // A file written to while it is packed would get a header, CRC or size of other bytes.
    if (second_crc != crc || (method == 8 && second_deflated != deflated_size)) {
      return Status::IOError("\"" + name + "\" changed while it was being packed");
    }
  }
  return EndEntry(name, when, method, crc, stored_size, size, local_offset, false);
}

Status ZipWriter::Finish() {
  if (finished_) return Status::Ok();
  if (offset_ > kMaxOffset || central_directory_.size() > kMaxOffset - offset_) {
    return Status::InvalidArgument("The archive would exceed 4 GiB");
  }
  const uint64_t directory_offset = offset_;
  LUMO_RETURN_IF_ERROR(Emit(central_directory_.data(), central_directory_.size()));
  std::string end;
  if (entries_ >= kZip64EntryCount) {
    const uint64_t zip64_offset = offset_;
    AppendLE32(end, 0x06064B50);
    AppendLE64(end, 44);  // size of the rest of the record
    AppendLE16(end, kVersionMadeBy);
    AppendLE16(end, 45);  // Zip64 needs version 4.5
    AppendLE32(end, 0);
    AppendLE32(end, 0);
    AppendLE64(end, entries_);
    AppendLE64(end, entries_);
    AppendLE64(end, central_directory_.size());
    AppendLE64(end, directory_offset);
    AppendLE32(end, 0x07064B50);  // locator
    AppendLE32(end, 0);
    AppendLE64(end, zip64_offset);
    AppendLE32(end, 1);
  }
  const auto classic_count = static_cast<uint16_t>(std::min(entries_, kZip64EntryCount));
  AppendLE32(end, 0x06054B50);
  AppendLE16(end, 0);
  AppendLE16(end, 0);
  AppendLE16(end, classic_count);
  AppendLE16(end, classic_count);
  AppendLE32(end, static_cast<uint32_t>(central_directory_.size()));
  AppendLE32(end, static_cast<uint32_t>(directory_offset));
  AppendLE16(end, 0);
  LUMO_RETURN_IF_ERROR(Emit(end.data(), end.size()));
  central_directory_.clear();
  finished_ = true;
  return Status::Ok();
}

}  // namespace lumo
