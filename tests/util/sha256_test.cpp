#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

// FIPS 180-4 examples, and lengths around the padding's block boundaries.
TEST(Sha256Test, KnownDigests) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: two tail blocks
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestHex(Sha256(c.input)), c.hex) << c.input.size();
}

// Pieces that fill, straddle and skip the 64-byte blocks give the digest of the whole.
TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
  const std::vector<std::vector<size_t>> splits = {
      {}, {1}, {63}, {64}, {65}, {55, 1, 8}, {1, 1, 1, 200, 64, 128, 5}, {999}};
  for (const auto& split : splits) {
    Sha256Hasher hasher;
    size_t at = 0;
    for (size_t n : split) {
      hasher.Update(data.substr(at, n));
      at += n;
    }
    hasher.Update(data.data() + at, data.size() - at);
    EXPECT_EQ(DigestHex(hasher.Finish()), DigestHex(Sha256(data)))
        << ::testing::PrintToString(split);
  }
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than a block is hashed first).
TEST(Sha256Test, HmacKnownAnswers) {
  const struct {
    std::string key;
    std::string message;
    const char* hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestHex(HmacSha256(c.key, c.message)), c.hex) << c.key;
}

}  // namespace
}  // namespace lumo
