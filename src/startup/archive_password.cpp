/*
 * Rebuilds the archive password by shifting letters back along the alphabet. UnshiftText and
 * ShiftText share ApplyShift and differ only in the sign of the direction, which makes each the
 * inverse of the other. `result` is written only once the whole key has passed its check.
 */
#include "startup/archive_password.h"

#include "build_config.h"

namespace lumo {
namespace {

Status ApplyShift(std::string_view text, std::string_view key, int direction,
                  std::string* result) {
  // Must precede the loop below, where j % key.size() would divide by zero.
  if (key.empty()) return Status::InvalidArgument(kInvalidKeyMessage);
  for (char k : key) {
    if (k < 'A' || k > 'Z') return Status::InvalidArgument(kInvalidKeyMessage);
  }
  std::string out(text);
  for (size_t j = 0; j < out.size(); ++j) {
    const int64_t s = direction * (key[j % key.size()] - 'A');
    char& c = out[j];
    if (c >= 'A' && c <= 'Z') {
      // With key letter D, decoding B gives 1 - 3 = -2, which FloorMod wraps to 24, Y.
      c = static_cast<char>('A' + FloorMod(c - 'A' - s, 26));
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>('a' + FloorMod(c - 'a' - s, 26));
    }
  }
  *result = std::move(out);
  return Status::Ok();
}

}  // namespace

int64_t FloorMod(int64_t a, int64_t n) {
  int64_t q = a / n;
  if ((a % n != 0) && ((a < 0) != (n < 0))) --q;
  return a - n * q;
}

Status UnshiftText(std::string_view text, std::string_view key, std::string* result) {
  return ApplyShift(text, key, 1, result);
}

Status ShiftText(std::string_view text, std::string_view key, std::string* result) {
  return ApplyShift(text, key, -1, result);
}

std::string ArchivePassword() {
  std::string password;
  // The build checks the key; a bad one leaves the password empty, and every
  // enciphered entry then fails its header check.
  UnshiftText(LUMO_ARCHIVE_PASSWORD_TEXT, LUMO_ARCHIVE_PASSWORD_KEY, &password);
  return password;
}

}  // namespace lumo
