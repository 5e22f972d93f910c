// The proof by which a running application lets the child window it starts (its executable with
// exactly the ID and a URI) skip the password prompt: the ID on the command line alone opens
// nothing, since anybody can type it. The parent, which passed the prompt, makes the proof from
// the package's password, the child's arguments and the time, and hands it over in the child's
// environment only; the child checks it against its own copy of the password and removes it
// from its environment at once. Without the password nobody can make one, and a proof seen in
// passing opens only that URI, for a minute. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// The environment variable that carries the proof to the child.
inline constexpr char kChildProofVariable[] = "LUMO_CHILD_PROOF";
// How many seconds a proof stays good (either way, for clocks that step).
inline constexpr int64_t kChildProofLifetimeSeconds = 60;

// "<seconds>:<HMAC-SHA-256 in hex>" for the child started at `now_seconds` (Unix time).
std::string MakeChildProof(const std::string& password, const std::string& app_id,
                           const std::string& uri, int64_t now_seconds);
bool CheckChildProof(const std::string& proof, const std::string& password,
                     const std::string& app_id, const std::string& uri, int64_t now_seconds);
// The current Unix time in seconds.
int64_t UnixSecondsNow();

}  // namespace lumo
