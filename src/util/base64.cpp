#include "util/base64.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace lumo {
namespace {

constexpr uint8_t kInvalid = 0x80;  // high bit: no 6-bit value has it, so one OR tests a group
// "=": the bulk loop refuses it like any character outside the alphabet.
constexpr uint8_t kPad = 0xC0;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  table[static_cast<unsigned char>('=')] = kPad;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

Status BadCharacter(std::string_view text, size_t offset) {
  const unsigned char c = static_cast<unsigned char>(text[offset]);
  char shown[40];
  if (c == '=') {
    std::snprintf(shown, sizeof(shown), "padding \"=\"");
  } else if (c == ' ' || c == '\t') {
    std::snprintf(shown, sizeof(shown), "blank (0x%02X)", c);
  } else if (c == '\r' || c == '\n') {
    std::snprintf(shown, sizeof(shown), "line break (0x%02X)", c);
  } else if (c > 32 && c < 127) {
    std::snprintf(shown, sizeof(shown), "character '%c' (0x%02X)", c, c);
  } else {
    std::snprintf(shown, sizeof(shown), "byte 0x%02X", c);
  }
  std::string message = "Invalid Base64 text: ";
  message += shown;
  message += " at offset " + std::to_string(offset);
  if (c == '=') {
    message += " is not at the end of the last group of four";
  } else {
    message += " is outside the Base64 alphabet (A-Z, a-z, 0-9, +, /)";
  }
  return Status::InvalidArgument(std::move(message));
}

// The offset of the first character of the group at `start` that the bulk loop refused.
size_t FirstRefused(std::string_view text, size_t start) {
  for (size_t i = start; i < start + 4; ++i) {
    if (kDecode[static_cast<unsigned char>(text[i])] & kInvalid) return i;
  }
  return start;  // not reached: the caller saw a refused character in this group
}

}  // namespace

Status Base64Decode(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  const size_t groups = text.size() / 4;  // a trailing partial group is ignored
  if (groups == 0) return Status::Ok();

  // The last group may end in padding; every group before it must be four alphabet characters.
  const size_t last = (groups - 1) * 4;
  size_t pad = 0;
  if (text[last + 3] == '=') pad = (text[last + 2] == '=') ? 2 : 1;

  out->resize(groups * 3 - pad);
  uint8_t* dst = out->data();
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());

  for (size_t i = 0; i < last; i += 4) {
    const uint8_t a = kDecode[src[i]], b = kDecode[src[i + 1]];
    const uint8_t c = kDecode[src[i + 2]], d = kDecode[src[i + 3]];
    if ((a | b | c | d) & kInvalid) {
      out->clear();
      return BadCharacter(text, FirstRefused(text, i));
    }
    const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
    dst[0] = static_cast<uint8_t>(v >> 16);
    dst[1] = static_cast<uint8_t>(v >> 8);
    dst[2] = static_cast<uint8_t>(v);
    dst += 3;
  }

  // The last group: its first 4 - pad characters must be alphabet characters.
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    uint8_t digit = 0;
    if (k < 4 - pad) {
      digit = kDecode[src[last + k]];
      if (digit & kInvalid) {
        out->clear();
        return BadCharacter(text, last + k);
      }
    }
    v = (v << 6) | digit;
  }
  // Bits of a padded group beyond the last whole byte are dropped, as most encoders leave
  // them zero and refusing them would gain nothing.
  for (size_t k = 0; k < 3 - pad; ++k) *dst++ = static_cast<uint8_t>(v >> (16 - 8 * k));
  return Status::Ok();
}

void Base64Encode(std::string_view bytes, std::string* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = out->size();
  out->resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out->data() + start;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t whole = bytes.size() - bytes.size() % 3;
  for (size_t i = 0; i < whole; i += 3) {
    const uint32_t group = (uint32_t{from[i]} << 16) | (uint32_t{from[i + 1]} << 8) | from[i + 2];
    *to++ = kAlphabet[group >> 18];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = kAlphabet[(group >> 6) & 63];
    *to++ = kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - whole;
  if (rest > 0) {
    const uint32_t group =
        (uint32_t{from[whole]} << 16) | (rest == 2 ? uint32_t{from[whole + 1]} << 8 : 0);
    *to++ = kAlphabet[group >> 18];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *to++ = '=';
  }
}

}  // namespace lumo
