// The archive password. It is not stored in the executable: the runtime and
// the packager rebuild it at run time from an enciphered text and a key (build
// settings) with UnshiftText, a letter-shift decoder over the Latin alphabet.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/status.h"

namespace lumo {

inline constexpr char kInvalidKeyMessage[] = "Invalid character in CalculateWidth key.";

// a - n * floor(a / n): from 0 to n - 1, also for negative a.
int64_t FloorMod(int64_t a, int64_t n);

// Decodes `text` with `key` (capital letters A to Z, not empty; A shifts by 0,
// Z by 25). The key advances with every character; only letters change.
Status UnshiftText(std::string_view text, std::string_view key, std::string* result);

// The inverse of UnshiftText, used to choose the enciphered constant.
Status ShiftText(std::string_view text, std::string_view key, std::string* result);

// The password of the application archive, from the build's two constants.
std::string ArchivePassword();

}  // namespace lumo
