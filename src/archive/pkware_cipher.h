// The traditional PKWARE stream cipher of ZIP archives (APPNOTE 6.1): three
// 32-bit keys initialised from the password and advanced with every plain
// byte. One object enciphers or deciphers one entry, header first, then data.
// Not thread-safe; one object per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/crc32.h"

namespace lumo {

class PkwareCipher {
 public:
  static constexpr size_t kHeaderSize = 12;

  // `password` is the password's bytes (the runtime and packager use UTF-8).
  explicit PkwareCipher(std::string_view password);

  void Decrypt(uint8_t* data, size_t n) { Run<false>(data, data, n); }
  void Encrypt(uint8_t* data, size_t n) { Run<true>(data, data, n); }
  // Enciphers `n` bytes of `src` into `dst` (which may be `src`): the writer enciphers an
  // entry's data straight into the buffer it is emitted from.
  void Encrypt(const uint8_t* src, uint8_t* dst, size_t n) { Run<true>(src, dst, n); }
  // Deciphers `n` bytes of `src` into `dst` (which may be `src`), reading each byte once: an
  // entry is deciphered straight from the mapped archive into its destination.
  void Decrypt(const uint8_t* src, uint8_t* dst, size_t n) { Run<false>(src, dst, n); }

 private:
  // One loop for both directions; the keys always advance with the plain byte.
  template <bool kEncrypt>
  void Run(const uint8_t* src, uint8_t* dst, size_t n) {
    uint32_t k0 = k0_, k1 = k1_, k2 = k2_;
    for (size_t i = 0; i < n; ++i) {
      uint32_t t = (k2 | 2) & 0xFFFF;
      uint8_t mask = static_cast<uint8_t>((t * (t ^ 1)) >> 8);
      const uint8_t in = src[i];
      uint8_t plain = kEncrypt ? in : in ^ mask;
      dst[i] = in ^ mask;
      k0 = Crc32Byte(k0, plain);
      k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
      k2 = Crc32Byte(k2, static_cast<uint8_t>(k1 >> 24));
    }
    k0_ = k0, k1_ = k1, k2_ = k2;
  }

  void Update(uint8_t plain) {
    k0_ = Crc32Byte(k0_, plain);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = Crc32Byte(k2_, static_cast<uint8_t>(k1_ >> 24));
  }

  uint32_t k0_ = 0x12345678;
  uint32_t k1_ = 0x23456789;
  uint32_t k2_ = 0x34567890;
};

}  // namespace lumo
