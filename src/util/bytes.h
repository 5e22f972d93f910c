// Little- and big-endian integer loads and stores on byte buffers, for the
// binary formats the archive code reads and writes. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// Converts between integers and bytes by shifting single bytes, so the result does not depend on
// the machine's byte order and the pointer needs no alignment. The 64-bit forms combine two 32-bit
// halves. A load reads as many bytes as its type has, which the caller must have available.
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLE32(p)) | (static_cast<uint64_t>(LoadLE32(p + 4)) << 32);
}
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Widened before shifting: a byte of 0x80 or more shifted by 24 would not fit an int.
inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}

// Low byte first: 0x1234 is appended as 34 12.
inline void AppendLE16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void AppendLE32(std::string& out, uint32_t v) {
  AppendLE16(out, static_cast<uint16_t>(v & 0xFFFF));
  AppendLE16(out, static_cast<uint16_t>(v >> 16));
}

inline void AppendLE64(std::string& out, uint64_t v) {
  AppendLE32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
  AppendLE32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace lumo
