/*
 * Makes and checks a time-limited proof that its maker knew the password. Both sides call
 * ProofDigest with the same password, ID, URI and seconds; the seconds also travel in clear before
 * the colon, so the checker can repeat the calculation. Form and age are checked before any digest
 * is computed.
 */
#include "startup/child_proof.h"

#include <chrono>

#include "util/sha256.h"

namespace lumo {
namespace {

std::string ProofDigest(const std::string& password, const std::string& app_id,
                        const std::string& uri, const std::string& seconds) {
  // Each part on a line of its own, so that no two argument lists read the same.
  return DigestHex(HmacSha256(password, "lumo child window\n" + app_id + "\n" + uri + "\n" +
                                            seconds));
}

}  // namespace

std::string MakeChildProof(const std::string& password, const std::string& app_id,
                           const std::string& uri, int64_t now_seconds) {
  const std::string seconds = std::to_string(now_seconds);
  return seconds + ":" + ProofDigest(password, app_id, uri, seconds);
}

bool CheckChildProof(const std::string& proof, const std::string& password,
                     const std::string& app_id, const std::string& uri, int64_t now_seconds) {
  const size_t colon = proof.find(':');
  // At most 12 digits may precede the colon, so `made` stays below 10^12 and cannot overflow
  // int64_t.
  if (colon == std::string::npos || colon == 0 || colon > 12) return false;
  const std::string seconds = proof.substr(0, colon);
  int64_t made = 0;
  for (char c : seconds) {
    if (c < '0' || c > '9') return false;
    made = made * 10 + (c - '0');
  }
  // Both ends are inclusive: at 1000, proofs made from 940 to 1060 pass.
  if (made > now_seconds + kChildProofLifetimeSeconds ||
      made < now_seconds - kChildProofLifetimeSeconds) {
    return false;
  }
  // Compared in full, whatever the first difference, so that timing tells nothing.
  const std::string expected = ProofDigest(password, app_id, uri, seconds);
  const std::string given = proof.substr(colon + 1);
  // The loop indexes both strings by one counter, so their lengths must match.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

int64_t UnixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace lumo
