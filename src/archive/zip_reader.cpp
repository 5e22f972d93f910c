/*
 * Reads a ZIP archive from a borrowed stream: SetStream classifies it, finds the end record and
 * turns the central directory into items_ plus a hashed name index, and extraction then works from
 * those items. Item names, extras and comments are views into the stream's memory or into
 * directory_copy_, so they hold until the archive is closed or another stream is set. The public
 * extraction calls all end in ExtractItem, which locates the data through the local header, checks
 * the password and passes an EntryReader to CopyStored or Inflate. They differ in whether the
 * caller, the failure handler or both learn of a failure.
 */
#include "archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/crc32.h"
#include "archive/pkware_cipher.h"
#include "util/ascii.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace lumo {
namespace {

// Signatures are compared as little-endian numbers, so 0x06054B50 is stored as the bytes 50 4B 05
// 06, which begin with "PK".
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kSpanningMarker = 0x08074B50;
// The three record sizes cover the fixed parts only; names, extra fields and comments follow them.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kFirstSearchWindow = 512;
constexpr size_t kLargestSearchWindow = 65536;
constexpr size_t kCopyBlock = 1 << 20;

// Replaces saturated sizes and offset with the values of the Zip64 extra
// field (tag 1), which lists them in this order, each only when saturated.
void ApplyZip64Extra(ZipItem* item) {
  // The values are overwritten in place, so the item must already hold the 32-bit sizes and offset
  // of its record and the view of its extra field.
  const auto* p = reinterpret_cast<const uint8_t*>(item->extra.data());
  size_t left = item->extra.size();
  // Each extra field is a two-byte tag and a two-byte size, followed by that many bytes of data,
  // so fewer than four bytes cannot start another one.
  while (left >= 4) {
    const uint16_t tag = LoadLE16(p);
    const size_t size = LoadLE16(p + 2);
    // A field that claims more than what is left ends the walk, and the item keeps the values of
    // its record. For example, with 12 bytes left a field may hold at most 8.
    if (size > left - 4) return;
    if (tag == 0x0001) {
      const uint8_t* field = p + 4;
      size_t remaining = size;
      for (uint64_t* value :
           {&item->uncompressed_size, &item->compressed_size, &item->local_header_offset}) {
        // A value that is not saturated takes up no bytes in the field. When the offset alone is
        // saturated, the first eight bytes are therefore the offset and not a size.
        if (*value != 0xFFFFFFFF) continue;
        if (remaining < 8) return;
        *value = LoadLE64(field);
        field += 8;
        remaining -= 8;
      }
      return;
    }
    // Other tags are stepped over whole: a field with 5 bytes of data moves the walk on by 9.
    p += 4 + size;
    left -= 4 + size;
  }
}

}  // namespace

uint32_t ZipNameHash(std::string_view name) {
  uint32_t h = 0;
  // Each unit shifts the hash left by four bits; whatever reaches the top four bits is folded back
  // into bits 4 to 7 and then cleared, so the result stays below 2^28. For "ab" the units are 0x41
  // and 0x42, giving 0x410 + 0x42 = 0x452, or 1106, which falls into chain 1106 mod 1021 = 85.
  auto mix = [&h](uint32_t unit) {
    h = (h << 4) + unit;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  };
  // Names are UTF-8 here; the index hashes the UTF-16 code units they stand for.
  for (size_t pos = 0; pos < name.size();) {
    const unsigned char byte = static_cast<unsigned char>(name[pos]);
    if (byte < 0x80) {  // the common case: one ASCII letter, upper-cased
      // Only ASCII letters are folded, which matches the comparison in FindFile: names that
      // compare equal there must hash alike, or the lookup would walk the wrong chain.
      mix(static_cast<uint8_t>(UpperAscii(static_cast<char>(byte))));
      ++pos;
      continue;
    }
    // This branch has no step of its own and relies on NextCodePoint to move `pos` forward.
    char32_t c = NextCodePoint(name, &pos);
    if (c >= 0x10000) {
      // Code points above the 16-bit range are mixed as a surrogate pair. U+1F600 leaves 0xF600,
      // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      c -= 0x10000;
      mix(0xD800 + (c >> 10));
      mix(0xDC00 + (c & 0x3FF));
    } else {
      mix(c);
    }
  }
  return h;
}

ZipArchive::ZipArchive() = default;

// Resets everything that belongs to the attached stream; the password, the retry count and the
// failure handler stay for the next one.
void ZipArchive::Close() {
  stream_ = nullptr;
  open_ = false;
  type_ = ArchiveType::kUnknown;
  comment_.clear();
  directory_copy_.clear();
  items_.clear();
  // BuildNameIndex counts by incrementing these slots, so they have to be zero before another
  // directory is loaded.
  chain_start_.fill(0);
  index_.clear();
}

Status ZipArchive::SetStream(const InputStream* stream) {
  // Closing comes before the null test, so every call drops the former archive, even one that
  // fails later.
  Close();
  if (!stream) return Status::Ok();
  // An empty stream is an empty archive.
  if (stream->Size() == 0) {
    stream_ = stream;
    open_ = true;
    type_ = ArchiveType::kZip;
    return Status::Ok();
  }
  // The stream is set ahead of the checks because DetectType and LoadCentralDirectory read through
  // it, while open_ stays false until both have succeeded.
  stream_ = stream;
  ArchiveType type;
  Status st = DetectType(&type);
  if (st.ok() && type == ArchiveType::kUnknown) st = Status::InvalidArgument(kUnhandledArchiveType);
  if (st.ok()) {
    type_ = type;
    st = LoadCentralDirectory();
  }
  if (!st.ok()) {
    // A directory that fails halfway may have left items and a comment behind; closing removes
    // them and detaches the stream.
    Close();
    return st;
  }
  open_ = true;
  return Status::Ok();
}

Status ZipArchive::DetectType(ArchiveType* type) const {
  *type = ArchiveType::kUnknown;
  uint8_t head[4] = {};
  size_t got = stream_->ReadAt(0, head, 4);
  // The marker in the first four bytes settles the type without any search for an end record.
  if (got == 4 && LoadLE32(head) == kSpanningMarker) {
    *type = ArchiveType::kSpannedZip;
    return Status::Ok();
  }
  uint64_t end_offset;
  // A missing end record is an answer here and not an error: the type stays kUnknown, which
  // SetStream turns into its own failure.
  if (!FindEndRecord(&end_offset).ok()) return Status::Ok();  // no ZIP at all
  uint8_t record[kEndRecordSize];
  stream_->ReadAt(end_offset, record, kEndRecordSize);
  if (LoadLE16(record + 4) != 0) {
    *type = ArchiveType::kSpannedZip;
    return Status::Ok();
  }
  // The number of bytes read is tested along with them, because the stream may be shorter than
  // four bytes. The prefixes are those of Windows (MZ) and ELF executables.
  const bool executable =
      (got >= 2 && head[0] == 'M' && head[1] == 'Z') ||
      (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
  *type = executable ? ArchiveType::kSelfExtractingZip : ArchiveType::kZip;
  return Status::Ok();
}

// Finds the end-of-central-directory record, searching backwards in windows
// that grow from 512 bytes to 64 KiB and overlap by one record, so that any
// amount of data after the archive (a signature, padding) is tolerated.
// A candidate whose comment would run past the end of the stream is not the
// record; the search goes on below it.
Status ZipArchive::FindEndRecord(uint64_t* offset) const {
  const uint64_t size = stream_->Size();
  if (size < kEndRecordSize) return Status::Corruption(kNotPkZipFile);

  uint8_t tail[kEndRecordSize];
  // An archive without a comment or trailing data has its record in the last 22 bytes, so one
  // small read settles the usual case.
  if (stream_->ReadAt(size - kEndRecordSize, tail, kEndRecordSize) == kEndRecordSize &&
      LoadLE32(tail) == kEndRecordSignature && LoadLE16(tail + 20) == 0) {
    *offset = size - kEndRecordSize;
    return Status::Ok();
  }

  std::vector<uint8_t> buffer;
  uint64_t window_end = size;
  uint64_t window_size = kFirstSearchWindow;
  for (;;) {
    // A window larger than what remains is cut at the start of the stream. It still holds at least
    // one record, since the stream has 22 bytes or more and later windows include the overlap.
    const uint64_t window_start = window_end > window_size ? window_end - window_size : 0;
    const size_t length = static_cast<size_t>(window_end - window_start);
    const uint8_t* window = stream_->Data();
    if (window) {
      window += window_start;
    } else {
      buffer.resize(length);
      if (stream_->ReadAt(window_start, buffer.data(), length) != length) break;
      window = buffer.data();
    }
    // The last position at which a whole record fits is tried first: in a window of 512 bytes
    // `pos` runs from 490 down to 0. The candidate nearest the end of the stream therefore wins.
    for (size_t pos = length - kEndRecordSize + 1; pos-- > 0;) {
      if (window[pos] != 'P' || LoadLE32(window + pos) != kEndRecordSignature) continue;
      const uint64_t record = window_start + pos;
      // Counts the bytes behind the candidate's fixed part. In a stream of 1,000 bytes with a
      // candidate at 900 that is 78, so a comment of 78 bytes is accepted and one of 79 is not.
      const uint64_t after = size - (record + kEndRecordSize);
      if (LoadLE16(window + pos + 20) <= after) {
        *offset = record;
        return Status::Ok();
      }
    }
    if (window_start == 0) break;
    // The overlap catches a record that straddles the border between two windows. Since every
    // window is larger than 22 bytes, the start still moves down each time and the loop reaches 0.
    window_end = window_start + kEndRecordSize;
    window_size = std::min<uint64_t>(window_size * 2, kLargestSearchWindow);
  }
  return Status::Corruption(kNotPkZipFile);
}

Status ZipArchive::LoadCentralDirectory() {
  uint64_t end_offset;
  LUMO_RETURN_IF_ERROR(FindEndRecord(&end_offset));
  uint8_t record[kEndRecordSize];
  stream_->ReadAt(end_offset, record, kEndRecordSize);
  const uint16_t disk = LoadLE16(record + 4);
  uint64_t total_entries = LoadLE16(record + 10);
  uint64_t directory_size = LoadLE32(record + 12);
  uint64_t directory_offset = LoadLE32(record + 16);
  const uint16_t comment_length = LoadLE16(record + 20);

  comment_.resize(comment_length);
  // The first resize makes room for the read and this one trims the comment to the bytes that
  // arrived.
  comment_.resize(stream_->ReadAt(end_offset + kEndRecordSize, comment_.data(), comment_length));

  if (disk != 0 && disk != 0xFFFF) return Status::NotSupported(kSpannedNeedsFile);
  // Saturated fields defer to the Zip64 end record, which archives of more
  // than 65,534 entries carry.
  uint64_t directory_end = end_offset;
  if (total_entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF ||
      disk == 0xFFFF) {
    LUMO_RETURN_IF_ERROR(
        ReadZip64EndRecord(end_offset, &total_entries, &directory_size, &directory_offset));
    // The Zip64 records lie between the directory and the ordinary end record, so the directory's
    // end is taken from its own offset and size here.
    directory_end = directory_offset + directory_size;
  }

  // The directory runs from its offset up to the end record; its records are
  // read one after another, as many as the end record counts.
  if (directory_offset > directory_end || directory_end > stream_->Size()) {
    return Status::Corruption(kNotPkZipFile);
  }
  // Both offsets count from the start of the stream, so the difference is the room for directory
  // records; the loop below must not leave it.
  const size_t span = static_cast<size_t>(directory_end - directory_offset);
  const uint8_t* dir = stream_->Data();
  if (dir) {
    dir += directory_offset;
  } else {
    // The items will point into this buffer, so it must not be resized or cleared while they are
    // in use.
    directory_copy_.resize(span);
    if (stream_->ReadAt(directory_offset, directory_copy_.data(), span) != span) {
      return Status::Corruption(kNotPkZipFile);
    }
    dir = directory_copy_.data();
  }
  // Each record takes at least 46 bytes: a count beyond that is damage, not a reason to reserve.
  if (total_entries > span / kCentralHeaderSize) return Status::Corruption(kNotPkZipFile);

  items_.reserve(total_entries);
  std::vector<uint32_t> hashes;
  // Hashes are collected in step with items_, so hashes[i] belongs to items_[i]; BuildNameIndex
  // depends on that pairing.
  hashes.reserve(total_entries);
  size_t pos = 0;
  for (uint64_t i = 0; i < total_entries; ++i) {
    // `pos` does not pass `span`, since each step forward is checked first, so this subtraction
    // cannot wrap.
    if (span - pos < kCentralHeaderSize || LoadLE32(dir + pos) != kCentralHeaderSignature) {
      return Status::Corruption(kNotPkZipFile);
    }
    const uint8_t* h = dir + pos;
    ZipItem item;
    item.version_made_by = LoadLE16(h + 4);
    item.version_needed = LoadLE16(h + 6);
    item.flags = LoadLE16(h + 8);
    item.compression_method = LoadLE16(h + 10);
    item.last_mod_time = LoadLE16(h + 12);
    item.last_mod_date = LoadLE16(h + 14);
    item.crc32 = LoadLE32(h + 16);
    item.compressed_size = LoadLE32(h + 20);
    item.uncompressed_size = LoadLE32(h + 24);
    const size_t name_length = LoadLE16(h + 28);
    const size_t extra_length = LoadLE16(h + 30);
    const size_t comment_length_item = LoadLE16(h + 32);
    item.disk_number_start = LoadLE16(h + 34);
    item.internal_attributes = LoadLE16(h + 36);
    item.external_attributes = LoadLE32(h + 38);
    item.local_header_offset = LoadLE32(h + 42);
    const size_t variable = name_length + extra_length + comment_length_item;
    // The fixed 46 bytes are already known to fit, and the three variable parts are checked
    // together before any view of them is made.
    if (span - pos - kCentralHeaderSize < variable) return Status::Corruption(kNotPkZipFile);
    const char* text = reinterpret_cast<const char*>(h + kCentralHeaderSize);
    item.name = std::string_view(text, name_length);
    item.extra = std::string_view(text + name_length, extra_length);
    item.comment = std::string_view(text + name_length + extra_length, comment_length_item);
    // The next record follows directly: a name of 8 bytes with no extra field or comment moves
    // `pos` on by 54.
    pos += kCentralHeaderSize + variable;
    // Has to follow the assignment of item.extra and of the three 32-bit values it may replace.
    ApplyZip64Extra(&item);

    hashes.push_back(ZipNameHash(item.name));
    items_.push_back(item);
  }
  BuildNameIndex(hashes);
  return Status::Ok();
}

Status ZipArchive::ReadZip64EndRecord(uint64_t end_offset, uint64_t* entries,
                                      uint64_t* directory_size, uint64_t* directory_offset) const {
  constexpr uint32_t kLocatorSignature = 0x07064B50;
  constexpr uint32_t kZip64EndSignature = 0x06064B50;
  constexpr size_t kLocatorSize = 20;
  constexpr size_t kZip64EndSize = 56;
  uint8_t locator[kLocatorSize];
  // The locator sits directly in front of the end record. Comparing end_offset first keeps the
  // subtraction from wrapping when there is no room for one.
  if (end_offset < kLocatorSize ||
      stream_->ReadAt(end_offset - kLocatorSize, locator, kLocatorSize) != kLocatorSize ||
      LoadLE32(locator) != kLocatorSignature) {
    return Status::Corruption(kNotPkZipFile);
  }
  // The locator names the disk that holds the Zip64 end record; any but disk 0 means a spanned
  // archive.
  if (LoadLE32(locator + 4) != 0) return Status::NotSupported(kSpannedNeedsFile);
  const uint64_t record_offset = LoadLE64(locator + 8);
  uint8_t record[kZip64EndSize];
  if (record_offset > end_offset ||
      stream_->ReadAt(record_offset, record, kZip64EndSize) != kZip64EndSize ||
      LoadLE32(record) != kZip64EndSignature) {
    return Status::Corruption(kNotPkZipFile);
  }
  // The record's own disk number is checked as well, and the caller's three values are replaced
  // only after every test has passed.
  if (LoadLE32(record + 16) != 0) return Status::NotSupported(kSpannedNeedsFile);
  *entries = LoadLE64(record + 32);
  *directory_size = LoadLE64(record + 40);
  *directory_offset = LoadLE64(record + 48);
  return Status::Ok();
}

// Every entry goes to the head of its chain in directory order, so the
// latest of several equal names is met first.
void ZipArchive::BuildNameIndex(const std::vector<uint32_t>& hashes) {
  // A counting sort by chain: each count goes one slot too high, so that the running sum on the
  // next line leaves in slot c the position where chain c begins.
  for (uint32_t h : hashes) ++chain_start_[h % kNameIndexChains + 1];
  for (size_t c = 0; c < kNameIndexChains; ++c) chain_start_[c + 1] += chain_start_[c];
  // Holds the next free position of each chain. It is a copy because chain_start_ must keep the
  // borders that FindFile walks between.
  std::array<uint32_t, kNameIndexChains> fill;
  std::copy(chain_start_.begin(), chain_start_.end() - 1, fill.begin());
  index_.resize(hashes.size());
  // Going backwards puts later entries first within their chain. If entries 0, 1 and 2 fall into
  // chains 5, 7 and 5, chain 5 begins at 0 and chain 7 at 2, so the index holds entries 2, 0, 1.
  for (size_t i = hashes.size(); i-- > 0;) {
    index_[fill[hashes[i] % kNameIndexChains]++] = {hashes[i], static_cast<uint32_t>(i)};
  }
}

int ZipArchive::FindFile(std::string_view name) const {
  if (!open_) return -1;
  const uint32_t hash = ZipNameHash(name);
  const uint32_t chain = hash % kNameIndexChains;
  // An empty chain has equal borders, so the loop body is not entered.
  for (uint32_t n = chain_start_[chain]; n < chain_start_[chain + 1]; ++n) {
    const IndexNode& node = index_[n];
    // Different names may share a chain or even a hash, so the names themselves decide; the first
    // match is the latest entry.
    if (node.hash == hash && EqualsIgnoringAsciiCase(items_[node.item].name, name)) {
      return static_cast<int>(node.item);
    }
  }
  return -1;
}

Status ZipArchive::ExtractToStream(std::string_view name, OutputStream& dest) {
  if (!open_) return Status::InvalidArgument(kArchiveDoesNotExist);
  const int index = FindFile(name);
  // A missing name counts as success and does not reach the failure handler; FindFile tells the
  // two cases apart.
  if (index < 0) return Status::Ok();
  return ExtractItemAt(static_cast<size_t>(index), dest);
}

Status ZipArchive::ExtractItemAt(size_t index, OutputStream& dest) {
  const Status st = ExtractItemWithStatus(index, dest);
  // Only a closed archive is the caller's failure; the entry's own went to the handler.
  return open_ ? Status::Ok() : st;
}

Status ZipArchive::ReadItem(size_t index, OutputStream& dest, ZipError* error) const {
  ZipError ignored = ZipError::kNone;
  // With a local variable in place of a missing `error`, the code below and ExtractItem can store
  // a code without testing the pointer.
  if (error == nullptr) error = &ignored;
  *error = ZipError::kNone;
  if (!open_) return Status::InvalidArgument(kArchiveDoesNotExist);
  if (index >= items_.size()) return Status::InvalidArgument("No entry at that index");
  return ExtractItem(items_[index], dest, error);
}

Status ZipArchive::ExtractItemWithStatus(size_t index, OutputStream& dest) {
  if (!open_) return Status::InvalidArgument(kArchiveDoesNotExist);
  // An index out of range is passed over without a word to the handler, whereas ReadItem returns
  // an error for it.
  if (index >= items_.size()) return Status::Ok();
  const ZipItem& item = items_[index];
  ZipError code = ZipError::kNone;
  Status st = ExtractItem(item, dest, &code);
  // The handler gets a reference into items_, valid only until the archive is closed or another
  // stream is set.
  if (!st.ok()) ReportItemFailure(item, code, st.message());
  return st;
}

void ZipArchive::ReportItemFailure(const ZipItem& item, ZipError code, const std::string& message) {
  if (on_item_failure_) on_item_failure_(item, code, message);
}

namespace {

// Reads an entry's stored bytes in order, deciphering them when a cipher is given.
class EntryReader {
 public:
  // Stream and cipher are borrowed and must outlive the reader. `offset` and `length` must lie
  // within the stream, because the in-memory path adds them to the data pointer unchecked;
  // ExtractItem cuts the length accordingly.
  EntryReader(const InputStream& stream, uint64_t offset, uint64_t length, PkwareCipher* cipher)
      : stream_(stream), offset_(offset), remaining_(length), cipher_(cipher) {}

  uint64_t remaining() const { return remaining_; }

  // Fills dst with exactly n bytes or fails with a read error.
  Status Read(uint8_t* dst, size_t n) {
    if (n > remaining_) return Status::IOError(kStreamReadError);
    if (const uint8_t* data = stream_.Data()) {
      if (cipher_) {
        cipher_->Decrypt(data + offset_, dst, n);  // one pass: read, decipher, write
      } else {
        std::memcpy(dst, data + offset_, n);
      }
    } else if (stream_.ReadAt(offset_, dst, n) != n) {
      return Status::IOError(kStreamReadError);
    } else if (cipher_) {
      cipher_->Decrypt(dst, n);
    }
    // The position moves only after a successful read. The cipher's keys have moved by the same n
    // bytes, which is why an entry can only be read forwards.
    offset_ += n;
    remaining_ -= n;
    return Status::Ok();
  }

  // Plain, unciphered bytes straight from memory, when the stream has them there.
  const uint8_t* InPlace(size_t n) {
    // A null result consumes nothing, so the caller can fetch the same bytes with Read instead.
    const uint8_t* data = stream_.Data();
    if (cipher_ || !data || n > remaining_) return nullptr;
    const uint8_t* p = data + offset_;
    offset_ += n;
    remaining_ -= n;
    return p;
  }

 private:
  const InputStream& stream_;
  uint64_t offset_;
  uint64_t remaining_;
  PkwareCipher* cipher_;
};

// `size` is the uncompressed size; if the entry's stored data is shorter, Read fails once it runs
// out.
Status CopyStored(EntryReader& in, uint64_t size, OutputStream& dest, uint32_t* crc) {
  std::unique_ptr<uint8_t[]> buffer;
  while (size > 0) {
    // Large entries go through in blocks of 1 MiB: 2.5 MiB take two full blocks and one of half
    // that size.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kCopyBlock));
    const uint8_t* block = in.InPlace(n);
    if (!block) {
      // A destination with room of its own gets the bytes there, without a buffer between.
      if (uint8_t* room = dest.Append(n)) {
        LUMO_RETURN_IF_ERROR(in.Read(room, n));
        *crc = Crc32(*crc, room, n);
        size -= n;
        continue;
      }
      // Allocated at the first block that needs it and then reused. `size` only shrinks, so later
      // blocks fit as well.
      if (!buffer) buffer.reset(new uint8_t[std::min<uint64_t>(kCopyBlock, size)]);
      LUMO_RETURN_IF_ERROR(in.Read(buffer.get(), n));
      block = buffer.get();
    }
    *crc = Crc32(*crc, block, n);
    LUMO_RETURN_IF_ERROR(dest.Write(block, n));
    size -= n;
  }
  return Status::Ok();
}

Status Inflate(EntryReader& in, uint64_t size, OutputStream& dest, uint32_t* crc) {
  // Zeroing the structure gives zlib its default allocators and an empty input, as inflateInit2
  // expects.
  z_stream z{};
  // Negative window bits select raw deflate data, since ZIP entries carry no zlib header or
  // checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Status::IOError("Cannot start inflating");
  // Frees zlib's state on every way out, including the early returns in the loop.
  struct Guard {
    z_stream* z;
    ~Guard() { inflateEnd(z); }
  } guard{&z};

  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<uint8_t[]> input(new uint8_t[kChunk]);
  std::unique_ptr<uint8_t[]> output(new uint8_t[kChunk]);
  uint64_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (in.remaining() == 0) {
        return Status::Corruption("Invalid compressed data: the entry ends too early");
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in.remaining(), kChunk));
      LUMO_RETURN_IF_ERROR(in.Read(input.get(), n));
      z.next_in = input.get();
      z.avail_in = static_cast<uInt>(n);
    }
    // The output buffer is offered afresh each round, as its former contents have already gone to
    // `dest`.
    z.next_out = output.get();
    z.avail_out = static_cast<uInt>(kChunk);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      return Status::Corruption(std::string("Invalid compressed data: ") +
                                (z.msg ? z.msg : "inflate failed"));
    }
    const size_t n = kChunk - z.avail_out;
    // The total is checked before the write, so `dest` does not receive more than the recorded
    // size. For 70,000 bytes a full first round gives 65,536 and leaves 4,464 for the rest.
    produced += n;
    // A stream that inflates past the recorded size is damaged; stop before it grows further.
    if (produced > size) {
      return Status::Corruption("Invalid compressed data: larger than its recorded size");
    }
    *crc = Crc32(*crc, output.get(), n);
    LUMO_RETURN_IF_ERROR(dest.Write(output.get(), n));
  }
  // So is one that ends short of it, even when the CRC of what it gave matches.
  if (produced != size) {
    return Status::Corruption("Invalid compressed data: smaller than its recorded size");
  }
  return Status::Ok();
}

}  // namespace

Status ZipArchive::ExtractItem(const ZipItem& item, OutputStream& dest, ZipError* error) const {
  // Every failure below names its code where it is found.
  const auto fail = [error](ZipError code, Status status) {
    *error = code;
    return status;
  };
  // The low byte holds the version times ten, so 20 means 2.0; the high byte is masked off.
  if ((item.version_needed & 0xFF) >= 64) {
    return fail(ZipError::kNewerVersionRequired, Status::NotSupported(kNewerVersionRequired));
  }

  uint8_t local[kLocalHeaderSize];
  if (stream_->ReadAt(item.local_header_offset, local, kLocalHeaderSize) != kLocalHeaderSize ||
      LoadLE32(local) != kLocalHeaderSignature) {
    return fail(ZipError::kNotPkZip, Status::Corruption(kNotPkZipFile));
  }
  const uint16_t local_flags = LoadLE16(local + 6);
  const uint16_t local_time = LoadLE16(local + 10);
  // The name and extra lengths come from the local header, as its extra field may differ from the
  // one in the directory. A header at 1,000 with a name of 8 bytes and an extra field of 28 puts
  // the data at 1,066.
  const uint64_t data_offset = uint64_t{item.local_header_offset} + kLocalHeaderSize +
                               LoadLE16(local + 26) + LoadLE16(local + 28);
  const uint64_t stream_size = stream_->Size();
  const uint64_t available = data_offset < stream_size ? stream_size - data_offset : 0;
  // A compressed size that runs past the stream is cut here without an error; the shortage shows
  // when the data is read.
  const uint64_t length = std::min<uint64_t>(item.compressed_size, available);

  // With sizes in a data descriptor the writer could not know the CRC when it
  // wrote the header, so the check byte comes from the modification time.
  const uint32_t check = (local_flags & 0x0008) ? uint32_t{local_time} << 16 : item.crc32;
  // Takes the top byte: a CRC of 0x89ABCDEF gives 0x89, and a time of 0x6A3C, shifted up by 16
  // bits, gives 0x6A.
  const auto check_byte = static_cast<uint8_t>(check >> 24);

  std::unique_ptr<PkwareCipher> cipher;
  uint64_t data_start = data_offset;
  uint64_t data_length = length;
  if (item.IsEncrypted()) {
    if (password_.empty()) {
      return fail(ZipError::kInvalidPassword, Status::InvalidArgument(kInvalidPassword));
    }
    uint8_t raw[PkwareCipher::kHeaderSize];
    if (length < sizeof(raw) || stream_->ReadAt(data_offset, raw, sizeof(raw)) != sizeof(raw)) {
      return fail(ZipError::kReadError, Status::IOError(kStreamReadError));
    }
    // Every retry checks the same password: nothing here can ask for another.
    bool accepted = false;
    for (int attempt = 0; attempt <= password_retries_ && !accepted; ++attempt) {
      // Deciphering advances the keys and overwrites its input, so each pass starts with a new
      // cipher and a fresh copy of the raw header.
      cipher = std::make_unique<PkwareCipher>(password_);
      uint8_t header[PkwareCipher::kHeaderSize];
      std::memcpy(header, raw, sizeof(header));
      cipher->Decrypt(header, sizeof(header));
      // One matching byte does not prove the password; the CRC of the extracted data has the last
      // word.
      accepted = header[11] == check_byte;
    }
    if (!accepted) {
      return fail(ZipError::kInvalidPassword, Status::InvalidArgument(kInvalidPassword));
    }
    // The accepted cipher has already run over the header, which is the state the data needs, so
    // reading goes on behind those 12 bytes with the same object.
    data_start += PkwareCipher::kHeaderSize;
    data_length -= PkwareCipher::kHeaderSize;
  }

  // An empty entry ends here, after the password check but before its method and CRC are looked
  // at.
  if (item.uncompressed_size == 0) return Status::Ok();

  EntryReader in(*stream_, data_start, data_length, cipher.get());
  uint32_t crc = 0;
  Status copied;
  switch (item.compression_method) {
    case 0:
      copied = CopyStored(in, item.uncompressed_size, dest, &crc);
      break;
    case 8:
      copied = Inflate(in, item.uncompressed_size, dest, &crc);
      break;
    default:
      return fail(ZipError::kUnsupportedMethod, Status::NotSupported(kUnsupportedMethod));
  }
  // Copying fails by damaged data (Corruption) or by a read or write that did not happen.
  if (!copied.ok()) {
    const bool damaged = copied.code() == Status::Code::kCorruption;
    return fail(damaged ? ZipError::kInvalidCompressedData : ZipError::kReadError, copied);
  }
  // By now the bytes have been handed to `dest`; on this failure, or one partway through copying,
  // the caller must discard what arrived.
  if (crc != item.crc32) return fail(ZipError::kCrcFailed, Status::Corruption(kFailedCrcCheck));
  return Status::Ok();
}

}  // namespace lumo
