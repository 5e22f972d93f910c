/*
 * Checks decoding and encoding against fixed pairs of text and bytes, and against a plain encoder
 * kept here so that a mistake shared by the two functions under test cannot hide. The outputs
 * start out filled on purpose: decoding must replace what its vector held, and leave it empty on a
 * refusal, while encoding must append to its string.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lumo {
namespace {

// A plain encoder, written independently of the decoder, for round trips.
std::string Encode(const std::vector<uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of up to three bytes is packed from the top of a 24-bit value, so missing bytes
  // count as zero bits and their characters become "=". For "foob" the last group is 0x62 alone:
  // its top six bits give 24, "Y", the next six give 32, "g", and the result ends in "Yg==".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (n > 1) v |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) v |= bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64DecodeTest, DecodesValidText) {
  static const struct {
    const char* text;
    // A std::string keeps its length, which the case expecting three NUL bytes needs; a plain C
    // string would compare as empty.
    std::string expected;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"AQID", std::string("\x01\x02\x03", 3)},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", std::string(3, '\0')},
      // A partial group after the last group of four is ignored, whatever it holds.
      {"AQIDB", std::string("\x01\x02\x03", 3)},
      {"AQIDBA=", std::string("\x01\x02\x03", 3)},
      {"Zg==Zm", "f"},
      {"AQI", ""},
      {"AQID\n", std::string("\x01\x02\x03", 3)},
  };
  for (const auto& c : cases) {
    // The two old bytes would show up in the comparison if decoding appended, even for the empty
    // text.
    std::vector<uint8_t> out = {9, 9};
    Status st = Base64Decode(c.text, &out);
    ASSERT_TRUE(st.ok()) << c.text << ": " << st.message();
    EXPECT_EQ(out, Bytes(c.expected)) << c.text;
  }
}

TEST(Base64DecodeTest, RoundTripsEveryLengthAndByteValue) {
  std::mt19937 rng(42);
  // 255, 256 and 257 leave 0, 1 and 2 bytes after the last group of three, so each form of padding
  // also occurs after many whole groups.
  for (size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 255u, 256u, 257u, 70000u}) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
      // Counting up covers all 256 values once the length reaches 256, and wraps to 0 at index
      // 256; the long input uses a fixed seed, so a failure repeats.
      bytes[i] = static_cast<uint8_t>(length <= 257 ? i : rng());
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(Base64Decode(Encode(bytes), &out).ok()) << length;
    EXPECT_EQ(out, bytes) << length;
  }
}

// RFC 4648's vectors, every byte value, and lengths on each side of a group of three, against
// the plain encoder above; the text is appended to what the output held.
TEST(Base64EncodeTest, AgreesWithThePlainEncoderAndAppends) {
  static const struct {
    std::string bytes;
    const char* text;
  } vectors[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                 {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"}};
  for (const auto& v : vectors) {
    std::string out = "head:";
    Base64Encode(v.bytes, &out);
    EXPECT_EQ(out, std::string("head:") + v.text) << v.text;
  }
  std::mt19937 rng(7);
  for (size_t length : {1u, 2u, 3u, 4u, 256u, 257u, 258u, 65537u}) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(length <= 258 ? i : rng());
    std::string text;
    Base64Encode(std::string(bytes.begin(), bytes.end()), &text);
    EXPECT_EQ(text, Encode(bytes)) << length;
    std::vector<uint8_t> back;
    ASSERT_TRUE(Base64Decode(text, &back).ok()) << length;
    EXPECT_EQ(back, bytes) << length;
  }
}

// A bad character is refused only inside a whole group of four. "AQID\nBAUG" fails because the
// line break opens the group "\nBAU", whereas "AQID\n" alone leaves a partial group and is
// accepted above. Padding likewise belongs only in the last whole group, so "AQ==AQID" fails at 2.
// Offsets count from zero over the entire text, not within the group.
TEST(Base64DecodeTest, RefusesCharactersOutsideTheAlphabetAndMisplacedPadding) {
  static const struct {
    std::string text;
    const char* message_part;
  } cases[] = {
      {"AQ IDBAU", "blank (0x20) at offset 2"},
      {"AQID\nBAUG", "line break (0x0A) at offset 4"},
      {"AQID\r\nBAUGBw==", "line break (0x0D) at offset 4"},
      {"AQIDBA\r\n", "line break (0x0D) at offset 6"},  // a whole group, so not ignored
      {"data:image/png;base64,AQID", "character ':' (0x3A) at offset 4"},
      {"AQ-_", "character '-' (0x2D) at offset 2"},  // the URL-safe alphabet is not accepted
      {"AQI\xC3\xA9Q==", "byte 0xC3 at offset 3"},
      {std::string("AQ\0D", 4), "byte 0x00 at offset 2"},
      {"AQ==AQID", "padding \"=\" at offset 2"},
      {"A===", "padding \"=\" at offset 1"},
      {"====", "padding \"=\" at offset 0"},
      {"AQ=D", "padding \"=\" at offset 2"},
      {"AQIDBA=x", "padding \"=\" at offset 6"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out = {9, 9};
    Status st = Base64Decode(c.text, &out);
    EXPECT_EQ(st.code(), Status::Code::kInvalidArgument) << c.text;
    EXPECT_NE(st.message().find(c.message_part), std::string::npos)
        << c.text << " gave: " << st.message();
    // Holds even where a good group came before the bad one, as in "AQID\nBAUG": no partly decoded
    // bytes reach the caller.
    EXPECT_TRUE(out.empty()) << c.text;
  }
}

}  // namespace
}  // namespace lumo
