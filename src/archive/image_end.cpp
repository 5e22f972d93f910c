/*
 * Works out where an executable's own bytes stop, so that whatever follows can be taken as
 * appended data. FindImageEnd chooses by the first bytes: PE files go to DecodePeImage, ELF files
 * to FindElfImageEnd, which takes the furthest end among the file ranges it reads from the
 * headers. A range that leaves the file fails the ELF search, and end is written only on success.
 */
#include "archive/image_end.h"

#include <algorithm>
#include <vector>

#include "archive/pe_image.h"
#include "util/bytes.h"

namespace lumo {
namespace {

// Reads exactly n bytes at offset or fails: header reads never run short.
bool ReadExact(const InputStream& file, uint64_t offset, uint8_t* dst, size_t n) {
  return file.ReadAt(offset, dst, n) == n;
}

Status NotAnImage(const char* why) {
  return Status::Corruption(std::string("Not a valid executable: ") + why);
}

Status FindPeImageEnd(const InputStream& file, uint64_t* end) {
  PeImage image;
  LUMO_RETURN_IF_ERROR(DecodePeImage(file, &image));
  *end = image.image_end;
  return Status::Ok();
}

// The ELF header's fields, wherever the class and byte order put them.
struct ElfReader {
  // Only Addr depends on the class: 32-bit files store addresses and offsets in four bytes, which
  // are widened here.
  bool is64;
  bool big_endian;
  uint16_t U16(const uint8_t* p) const { return big_endian ? LoadBE16(p) : LoadLE16(p); }
  uint32_t U32(const uint8_t* p) const { return big_endian ? LoadBE32(p) : LoadLE32(p); }
  uint64_t Addr(const uint8_t* p) const {
    if (!is64) return U32(p);
    return big_endian ? LoadBE64(p) : LoadLE64(p);
  }
};

Status FindElfImageEnd(const InputStream& file, uint64_t* end) {
  uint8_t h[64];
  // 52 bytes make up the whole 32-bit header and already hold the class and byte order. The
  // 64-byte form is read only once the class asks for it, so a shorter 32-bit file is not refused.
  if (!ReadExact(file, 0, h, 52)) return NotAnImage("truncated ELF header");
  if (h[4] != 1 && h[4] != 2) return NotAnImage("unknown ELF class");
  if (h[5] != 1 && h[5] != 2) return NotAnImage("unknown ELF byte order");
  const ElfReader elf{h[4] == 2, h[5] == 2};
  if (elf.is64 && !ReadExact(file, 0, h, 64)) return NotAnImage("truncated ELF header");

  const uint64_t phoff = elf.Addr(h + (elf.is64 ? 0x20 : 0x1C));
  const uint64_t shoff = elf.Addr(h + (elf.is64 ? 0x28 : 0x20));
  const uint16_t ehsize = elf.U16(h + (elf.is64 ? 0x34 : 0x28));
  const uint16_t phentsize = elf.U16(h + (elf.is64 ? 0x36 : 0x2A));
  const uint16_t phnum = elf.U16(h + (elf.is64 ? 0x38 : 0x2C));
  const uint16_t shentsize = elf.U16(h + (elf.is64 ? 0x3A : 0x2E));
  const uint16_t shnum = elf.U16(h + (elf.is64 ? 0x3C : 0x30));

  const uint64_t size = file.Size();
  uint64_t result = 0;
  // Comparing length with size - offset, once offset is known not to exceed size, keeps the
  // arithmetic from wrapping. With a size of 1,000 and an offset of 900, a length of 100 raises
  // result to 1,000 and 101 is refused.
  auto extend = [&](uint64_t offset, uint64_t length) -> bool {
    if (offset > size || length > size - offset) return false;
    result = std::max(result, offset + length);
    return true;
  };
  if (!extend(0, ehsize)) return NotAnImage("ELF header larger than the file");

  const size_t min_ph = elf.is64 ? 56 : 32;
  if (phnum > 0) {
    if (phentsize < min_ph) return NotAnImage("bad program header size");
    // Bounding the table by the file first also keeps the allocation below from exceeding the
    // file's size.
    if (!extend(phoff, uint64_t{phnum} * phentsize))
      return NotAnImage("program headers outside file");
    std::vector<uint8_t> ph(size_t{phnum} * phentsize);
    if (!ReadExact(file, phoff, ph.data(), ph.size()))
      return NotAnImage("truncated program headers");
    for (uint16_t i = 0; i < phnum; ++i) {
      const uint8_t* p = ph.data() + size_t{i} * phentsize;
      uint64_t offset = elf.Addr(p + (elf.is64 ? 0x08 : 0x04));
      uint64_t filesz = elf.Addr(p + (elf.is64 ? 0x20 : 0x10));
      if (!extend(offset, filesz)) return NotAnImage("segment outside file");
    }
  }

  const size_t min_sh = elf.is64 ? 64 : 40;
  if (shnum > 0) {
    if (shentsize < min_sh) return NotAnImage("bad section header size");
    if (!extend(shoff, uint64_t{shnum} * shentsize))
      return NotAnImage("section headers outside file");
    std::vector<uint8_t> sh(size_t{shnum} * shentsize);
    if (!ReadExact(file, shoff, sh.data(), sh.size()))
      return NotAnImage("truncated section headers");
    constexpr uint32_t kNoBits = 8;  // SHT_NOBITS occupies no file space (.bss)
    for (uint16_t i = 0; i < shnum; ++i) {
      const uint8_t* s = sh.data() + size_t{i} * shentsize;
      // Such a section's length counts memory only; including it could push the end past the
      // image's real data or have the file refused.
      if (elf.U32(s + 4) == kNoBits) continue;
      uint64_t offset = elf.Addr(s + (elf.is64 ? 0x18 : 0x10));
      uint64_t length = elf.Addr(s + (elf.is64 ? 0x20 : 0x14));
      if (!extend(offset, length)) return NotAnImage("section outside file");
    }
  }
  *end = result;
  return Status::Ok();
}

}  // namespace

Status FindImageEnd(const InputStream& file, uint64_t* end) {
  uint8_t magic[4] = {};
  // The bytes that a 2- or 3-byte file lacks stay zero, so they cannot match the ELF magic.
  if (file.ReadAt(0, magic, 4) < 2) return NotAnImage("file too short");
  if (magic[0] == 'M' && magic[1] == 'Z') return FindPeImageEnd(file, end);
  if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
    return FindElfImageEnd(file, end);
  }
  return NotAnImage("neither a PE nor an ELF file");
}

}  // namespace lumo
