// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104) of byte strings, for proofs that must not be
// forged without a key, and for keyed values derived from data too large to hold at once
// (Sha256Hasher takes it piece by piece). The functions are pure and may run on any thread; a
// Sha256Hasher belongs to one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

using Sha256Digest = std::array<uint8_t, 32>;

// The digest of bytes given in pieces: Update any number of times, then Finish once.
class Sha256Hasher {
 public:
  Sha256Hasher();
  void Update(const void* data, size_t n);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Sha256Digest Finish();

 private:
  uint32_t state_[8];
  uint8_t block_[64];
  size_t block_used_ = 0;
  uint64_t total_ = 0;
};

Sha256Digest Sha256(std::string_view bytes);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);
// The digest as 64 lowercase hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace lumo
