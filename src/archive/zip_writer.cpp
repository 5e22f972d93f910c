#include "archive/zip_writer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "archive/crc32.h"
#include "archive/pkware_cipher.h"
#include "port/os/os_locale.h"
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

ZipWriter::ZipWriter(OutputStream& out, std::string password)
    : out_(out), password_(std::move(password)) {}

Status ZipWriter::Emit(const void* data, size_t n) {
  LUMO_RETURN_IF_ERROR(out_.Write(data, n));
  offset_ += n;
  return Status::Ok();
}

Status ZipWriter::AddDirectory(std::string name, DosDateTime when) {
  if (name.empty() || name.back() != '/') name.push_back('/');
  MemoryStream empty;
  return AddEntry(std::move(name), empty, when, true);
}

Status ZipWriter::AddFile(std::string name, const InputStream& data, DosDateTime when) {
  return AddEntry(std::move(name), data, when, false);
}

Status ZipWriter::AddBytes(std::string name, std::string_view data, DosDateTime when) {
  MemoryStream stream{std::string(data)};
  return AddEntry(std::move(name), stream, when, false);
}

Status ZipWriter::AddEntry(std::string name, const InputStream& data, DosDateTime when,
                           bool directory) {
  if (finished_) return Status::InvalidArgument("The archive is already finished");
  if (name.empty() || name.size() > 0xFFFF) {
    return Status::InvalidArgument("Invalid entry name \"" + name + "\"");
  }
  if (entries_ >= kMaxEntries) {
    return Status::InvalidArgument("Too many entries: an archive holds at most " +
                                   std::to_string(kMaxEntries));
  }
  const uint64_t size = data.Size();
  const uint64_t stored_size = size + PkwareCipher::kHeaderSize;
  if (stored_size > kMaxOffset || offset_ > kMaxOffset) {
    return Status::InvalidArgument("The archive would exceed 4 GiB at \"" + name + "\"");
  }
  const uint64_t local_offset = offset_;

  std::string header;
  AppendLE32(header, 0x04034B50);
  AppendLE16(header, kVersionNeeded);
  AppendLE16(header, kFlags);
  AppendLE16(header, 0);  // stored
  AppendLE16(header, when.time);
  AppendLE16(header, when.date);
  AppendLE32(header, 0);  // CRC and sizes follow in the data descriptor
  AppendLE32(header, 0);
  AppendLE32(header, 0);
  AppendLE16(header, static_cast<uint16_t>(name.size()));
  AppendLE16(header, 0);
  header += name;
  LUMO_RETURN_IF_ERROR(Emit(header.data(), header.size()));

  // One pass over the data for its CRC and digest, which the encryption header needs before
  // the data, then one to encipher it.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(size, kBlock)));
  // Reads the data block by block into `block` and hands each block to `use`.
  auto each_block = [&](const auto& use) -> Status {
    for (uint64_t done = 0; done < size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, kBlock));
      if (data.ReadAt(done, block.data(), n) != n) {
        return Status::IOError("Cannot read the data of \"" + name + "\"");
      }
      LUMO_RETURN_IF_ERROR(use(n));
      done += n;
    }
    return Status::Ok();
  };
  uint32_t crc = 0;
  Sha256Hasher content;
  LUMO_RETURN_IF_ERROR(each_block([&](size_t n) {
    crc = Crc32(crc, block.data(), n);
    content.Update(block.data(), n);
    return Status::Ok();
  }));

  // The encryption header: bytes derived from the entry, then the check byte,
  // the high byte of the time (the reader checks it against the time because
  // flag bit 3 is set).
  PkwareCipher cipher(password_);
  uint8_t crypt_header[PkwareCipher::kHeaderSize];
  const auto derived = EntryHeaderBytes(password_, name, when, size, content.Finish());
  std::copy(derived.begin(), derived.end(), crypt_header);
  crypt_header[11] = static_cast<uint8_t>(when.time >> 8);
  cipher.Encrypt(crypt_header, sizeof(crypt_header));
  LUMO_RETURN_IF_ERROR(Emit(crypt_header, sizeof(crypt_header)));

  uint32_t enciphered_crc = 0;
  LUMO_RETURN_IF_ERROR(each_block([&](size_t n) {
    enciphered_crc = Crc32(enciphered_crc, block.data(), n);
    cipher.Encrypt(block.data(), n);
    LUMO_RETURN_IF_ERROR(Emit(block.data(), n));
    if (on_progress_) on_progress_(n);
    return Status::Ok();
  }));

  // A file written to while it is packed would get a header and CRC of other bytes.
  if (enciphered_crc != crc) {
    return Status::IOError("\"" + name + "\" changed while it was being packed");
  }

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
  AppendLE16(cd, 0);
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
