// PeImage: the headers of a Windows executable (PE32 or PE32+) decoded once,
// with one set of checks: the DOS header's pointer to the PE header, the file
// header, the optional header's fields the archive code uses, the data
// directory and the section table. The image-end locator (where an appended
// archive begins) and the resource editor (which rewrites the runtime the
// packager appends an archive to) both decode through here, so the runtime
// and the packager always agree on what a valid image is and where it ends.
//
// A PeImage is a plain value that keeps nothing of the file it was decoded
// from. Stateless functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"
#include "util/stream.h"

namespace lumo {

inline constexpr size_t kPeFileHeaderSize = 20;
inline constexpr size_t kPeSectionHeaderSize = 40;
inline constexpr uint16_t kPeMagic32 = 0x10B;
inline constexpr uint16_t kPeMagic32Plus = 0x20B;

// One entry of the section table.
struct PeSection {
  uint64_t header_offset = 0;  // of its 40-byte header in the file
  std::string name;            // up to the first zero of its 8 bytes
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;     // SizeOfRawData
  uint32_t raw_pointer = 0;  // PointerToRawData
  uint32_t characteristics = 0;
};

// One entry of the data directory: an address (for the certificate table, a
// file offset) and a size.
struct PeDataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeImage {
  bool pe32_plus = false;
  uint64_t file_header = 0;      // file offset of the file header, after "PE\0\0"
  uint64_t optional_header = 0;  // file offset of the optional header
  uint16_t optional_size = 0;    // SizeOfOptionalHeader
  uint64_t data_directory = 0;   // file offset of the data directory
  uint64_t section_table = 0;    // file offset of the section table
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  // The entries the optional header holds room for, at most as many as it says it has.
  std::vector<PeDataDirectory> directories;
  std::vector<PeSection> sections;
  // Where the image ends in the file: the largest PointerToRawData +
  // SizeOfRawData over the sections with file data (0 without any).
  uint64_t image_end = 0;

  // The entry `index` of the data directory; all zero when the header has none there.
  PeDataDirectory Directory(size_t index) const {
    return index < directories.size() ? directories[index] : PeDataDirectory{};
  }
  // The index of the section holding [rva, rva + size) in memory, or -1.
  int SectionOf(uint32_t rva, uint32_t size) const;
};

// Decodes the headers of `file`. Fails with Corruption "Not a valid
// executable: <why>" when it has no DOS header with "MZ", its PE header,
// optional header or section table are cut short or lie outside the file,
// the optional header's magic is neither PE32 nor PE32+, an alignment is not
// a power of two, or a section's file data lies beyond the end of the file.
Status DecodePeImage(const InputStream& file, PeImage* image);
Status DecodePeImage(std::string_view file, PeImage* image);

}  // namespace lumo
