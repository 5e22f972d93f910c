// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104) of byte strings, for proofs that must not be
// forged without a key. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);
// The digest as 64 lowercase hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace lumo
