#include "archive/pe_image.h"

#include <algorithm>

#include "util/bytes.h"

namespace lumo {
namespace {

constexpr size_t kDosHeaderSize = 0x40;
constexpr size_t kNewHeaderPointer = 0x3C;  // e_lfanew
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
// Where NumberOfRvaAndSizes sits in each kind of optional header; the data directory follows.
constexpr size_t kDirectoryCount32 = 92;
constexpr size_t kDirectoryCount32Plus = 108;

Status Damaged(const std::string& why) {
  return Status::Corruption("Not a valid executable: " + why);
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Reads exactly `n` bytes at `offset`, or fails: no header is read short.
bool ReadExact(const InputStream& file, uint64_t offset, size_t n, std::vector<uint8_t>* out) {
  out->resize(n);
  return n == 0 || file.ReadAt(offset, out->data(), n) == n;
}

// Bytes held in memory, read in place.
class ViewStream : public InputStream {
 public:
  explicit ViewStream(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override {
    if (offset >= bytes_.size()) return 0;
    n = std::min<uint64_t>(n, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, static_cast<char*>(dst));
    return n;
  }
  const uint8_t* Data() const override { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

 private:
  std::string_view bytes_;
};

}  // namespace

int PeImage::SectionOf(uint32_t rva, uint32_t size) const {
  for (size_t i = 0; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    const uint64_t span = std::max(s.virtual_size, s.raw_size);
    if (rva >= s.virtual_address && uint64_t{rva} + size <= s.virtual_address + span &&
        (rva < s.virtual_address + span || size == 0)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

Status DecodePeImage(const InputStream& file, PeImage* image) {
  const uint64_t file_size = file.Size();
  std::vector<uint8_t> bytes;
  if (!ReadExact(file, 0, kDosHeaderSize, &bytes)) return Damaged("truncated DOS header");
  if (bytes[0] != 'M' || bytes[1] != 'Z') return Damaged("no MZ header");
  const uint64_t pe = LoadLE32(bytes.data() + kNewHeaderPointer);

  PeImage out;
  if (!ReadExact(file, pe, 4 + kPeFileHeaderSize, &bytes)) return Damaged("truncated PE header");
  if (LoadLE32(bytes.data()) != 0x00004550) return Damaged("missing PE signature");
  out.file_header = pe + 4;
  const uint16_t section_count = LoadLE16(bytes.data() + 4 + 2);
  out.optional_size = LoadLE16(bytes.data() + 4 + 16);
  out.optional_header = out.file_header + kPeFileHeaderSize;

  if (out.optional_size < 2 || !ReadExact(file, out.optional_header, out.optional_size, &bytes)) {
    return Damaged("truncated optional header");
  }
  const uint16_t magic = LoadLE16(bytes.data());
  if (magic != kPeMagic32 && magic != kPeMagic32Plus) {
    return Damaged("unknown optional header magic");
  }
  out.pe32_plus = magic == kPeMagic32Plus;
  const size_t count_field = out.pe32_plus ? kDirectoryCount32Plus : kDirectoryCount32;
  if (out.optional_size < count_field + 4) return Damaged("truncated optional header");
  out.section_alignment = LoadLE32(bytes.data() + kOptSectionAlignment);
  out.file_alignment = LoadLE32(bytes.data() + kOptFileAlignment);
  if (!IsPowerOfTwo(out.section_alignment) || !IsPowerOfTwo(out.file_alignment)) {
    return Damaged("section or file alignment is not a power of two");
  }
  out.data_directory = out.optional_header + count_field + 4;
  const uint32_t directory_count =
      std::min<uint32_t>(LoadLE32(bytes.data() + count_field),
                         static_cast<uint32_t>((out.optional_size - count_field - 4) / 8));
  for (uint32_t d = 0; d < directory_count; ++d) {
    const uint8_t* entry = bytes.data() + count_field + 4 + 8 * size_t{d};
    out.directories.push_back({LoadLE32(entry), LoadLE32(entry + 4)});
  }

  out.section_table = out.optional_header + out.optional_size;
  if (!ReadExact(file, out.section_table, size_t{section_count} * kPeSectionHeaderSize, &bytes)) {
    return Damaged("truncated section table");
  }
  for (size_t i = 0; i < section_count; ++i) {
    const uint8_t* h = bytes.data() + i * kPeSectionHeaderSize;
    PeSection s;
    s.header_offset = out.section_table + i * kPeSectionHeaderSize;
    const char* name = reinterpret_cast<const char*>(h);
    s.name.assign(name, std::find(name, name + 8, '\0'));
    s.virtual_size = LoadLE32(h + 8);
    s.virtual_address = LoadLE32(h + 12);
    s.raw_size = LoadLE32(h + 16);
    s.raw_pointer = LoadLE32(h + 20);
    s.characteristics = LoadLE32(h + 36);
    // A section without file data has no place in the file, whatever its pointer says.
    if (s.raw_size != 0) {
      const uint64_t raw_end = uint64_t{s.raw_pointer} + s.raw_size;
      if (raw_end > file_size) {
        return Damaged("section " + s.name + " lies beyond the end of the file");
      }
      out.image_end = std::max(out.image_end, raw_end);
    }
    out.sections.push_back(std::move(s));
  }
  *image = std::move(out);
  return Status::Ok();
}

Status DecodePeImage(std::string_view file, PeImage* image) {
  return DecodePeImage(ViewStream(file), image);
}

}  // namespace lumo
