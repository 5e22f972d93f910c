// CRC-32 of ZIP archives (polynomial 0xEDB88320, the one zlib computes).
// Whole buffers go through zlib; single bytes, as the traditional cipher needs
// them, through a table. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

// Continues `crc` over `n` bytes (start with 0).
uint32_t Crc32(uint32_t crc, const void* data, size_t n);

// One step of the raw CRC register, without the pre- and post-inversion.
extern const uint32_t kCrc32Table[256];
inline uint32_t Crc32Byte(uint32_t reg, uint8_t b) { return kCrc32Table[(reg ^ b) & 0xFF] ^ (reg >> 8); }

}  // namespace lumo
