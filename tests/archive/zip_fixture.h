// Builds small ZIP archives entry by entry with the knobs the reader's tests
// need (compression, encryption, data descriptor, versions), independently of
// the packager's writer.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/pkware_cipher.h"
#include "util/bytes.h"

namespace lumo::testing {

// Tests fill this by position, so {"x", "data", 8, true, true} means deflated, encrypted and with
// a descriptor; reordering the fields would change those entries.
struct FixtureEntry {
  std::string name;
  std::string data;
  uint16_t method = 0;  // 0 stored, 8 deflated, anything else as given
  bool encrypted = false;
  bool descriptor = false;  // flag bit 3: check byte from the time
  uint16_t version_needed = 20;
  uint16_t time = 0x6B5A;
  uint32_t external_attributes = 0;
};

// Negative window bits make zlib emit a bare deflate stream without its own header and checksum,
// the form ZIP method 8 holds. The buffer is sized from deflateBound so that one Z_FINISH call can
// take the whole input.
inline std::string DeflateRaw(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Local entries and directory records grow side by side, and the directory is appended after the
// last entry. No extra fields or archive comment are written, and tests that patch bytes count on
// that: an entry's data starts 30 bytes plus the name's length after its offset, and the end
// record is the last 22 bytes.
inline std::string BuildZip(const std::vector<FixtureEntry>& entries, const std::string& password) {
  std::string archive, directory;
  for (const auto& e : entries) {
    const uint32_t crc = Crc32(0, e.data.data(), e.data.size());
    // Any other method number reaches the headers while the data stays as it is.
    std::string payload = e.method == 8 ? DeflateRaw(e.data) : e.data;
    const uint16_t flags = (e.encrypted ? 1 : 0) | (e.descriptor ? 8 : 0);
    if (e.encrypted) {
      PkwareCipher cipher(password);
      std::string header(12, '\x55');
      // The reader compares this last header byte to detect a wrong password: 0x6B for the default
      // time 0x6B5A, or the CRC's top byte without a descriptor.
      header[11] = static_cast<char>(e.descriptor ? (e.time >> 8) : (crc >> 24));
      payload = header + payload;
      // One call covers header and data, because the cipher's state runs on from one into the
      // other.
      cipher.Encrypt(reinterpret_cast<uint8_t*>(payload.data()), payload.size());
    }
    const uint32_t offset = static_cast<uint32_t>(archive.size());
    AppendLE32(archive, 0x04034B50);
    AppendLE16(archive, e.version_needed);
    AppendLE16(archive, flags);
    AppendLE16(archive, e.method);
    AppendLE16(archive, e.time);
    AppendLE16(archive, 0x5A21);
    // With a descriptor these three stay zero, and the real values follow the data and stand in
    // the directory.
    AppendLE32(archive, e.descriptor ? 0 : crc);
    AppendLE32(archive, e.descriptor ? 0 : static_cast<uint32_t>(payload.size()));
    AppendLE32(archive, e.descriptor ? 0 : static_cast<uint32_t>(e.data.size()));
    AppendLE16(archive, static_cast<uint16_t>(e.name.size()));
    AppendLE16(archive, 0);
    archive += e.name + payload;
    if (e.descriptor) {
      AppendLE32(archive, 0x08074B50);
      AppendLE32(archive, crc);
      AppendLE32(archive, static_cast<uint32_t>(payload.size()));
      AppendLE32(archive, static_cast<uint32_t>(e.data.size()));
    }
    AppendLE32(directory, 0x02014B50);
    AppendLE16(directory, 0x0014);
    AppendLE16(directory, e.version_needed);
    AppendLE16(directory, flags);
    AppendLE16(directory, e.method);
    AppendLE16(directory, e.time);
    AppendLE16(directory, 0x5A21);
    AppendLE32(directory, crc);
    AppendLE32(directory, static_cast<uint32_t>(payload.size()));
    AppendLE32(directory, static_cast<uint32_t>(e.data.size()));
    AppendLE16(directory, static_cast<uint16_t>(e.name.size()));
    AppendLE16(directory, 0);
    AppendLE16(directory, 0);
    AppendLE16(directory, 0);
    AppendLE16(directory, 0);
    AppendLE32(directory, e.external_attributes);
    AppendLE32(directory, offset);
    directory += e.name;
  }
  // Taken before the directory is appended, while the size is still its start.
  const uint32_t directory_offset = static_cast<uint32_t>(archive.size());
  archive += directory;
  AppendLE32(archive, 0x06054B50);
  AppendLE16(archive, 0);
  AppendLE16(archive, 0);
  AppendLE16(archive, static_cast<uint16_t>(entries.size()));
  AppendLE16(archive, static_cast<uint16_t>(entries.size()));
  AppendLE32(archive, static_cast<uint32_t>(directory.size()));
  AppendLE32(archive, directory_offset);
  AppendLE16(archive, 0);
  return archive;
}

}  // namespace lumo::testing
