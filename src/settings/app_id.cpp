/*
 * Decides whether an application ID can serve as a plain folder name. CheckAppId runs its tests in
 * order and returns at the first failure, with a text that Refused builds around the ID; the
 * emptiness test has to stay ahead of the one that reads the last character.
 */
#include "settings/app_id.h"

#include <string>

#include "util/ascii.h"

namespace lumo {
namespace {

bool IsAllowedCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Windows reserves these names for devices in every folder, with any extension.
bool IsDeviceName(std::string_view id) {
  std::string stem;
  // Without a dot, find gives npos and substr takes the whole ID; otherwise only the part before
  // the first dot counts, so "con.data.v2" is tested as "CON".
  for (char c : id.substr(0, id.find('.'))) stem.push_back(UpperAscii(c));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // The exact length keeps "COM10" allowed, and the digit range leaves out "COM0".
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

Status Refused(std::string_view id, const std::string& reason) {
  return Status::InvalidArgument("The application ID \"" + std::string(id) + "\" " + reason);
}

}  // namespace

Status CheckAppId(std::string_view id) {
  if (id.empty()) return Status::InvalidArgument("The application ID (key ID of [App]) is empty");
  if (id.size() > kMaxAppIdLength) {
    return Refused(id, "is longer than " + std::to_string(kMaxAppIdLength) + " characters");
  }
  for (char c : id) {
    if (!IsAllowedCharacter(c)) {
      // Where char is signed, a byte such as 0xC3 would be negative without this cast and be
      // reported as a control character.
      const auto byte = static_cast<unsigned char>(c);
      const std::string shown = byte < 0x20 || byte == 0x7F ? "a control character"
                                : byte >= 0x80             ? "a character outside ASCII"
                                                           : "'" + std::string(1, c) + "'";
      return Refused(id, "holds " + shown +
                             "; only letters, digits, '.', '-' and '_' may name a folder");
    }
  }
  if (id == "." || id == "..") return Refused(id, "names no folder of its own");
  if (id.back() == '.') return Refused(id, "ends with '.', which Windows drops from a folder name");
  if (IsDeviceName(id)) return Refused(id, "is a Windows device name");
  return Status::Ok();
}

}  // namespace lumo
