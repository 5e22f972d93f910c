// The PNG the icon code writes, read back by an independent reader, and the chunk check that
// stands between a damaged PNG and the desktop's image loader.
#include "desktop/png_codec.h"

#include <gtest/gtest.h>

#include "desktop/icon_fixture.h"

namespace lumo {
namespace {

using testing::DecodePng;
using testing::PngChunk;
using testing::Pixels;

TEST(PngCodecTest, WrittenPixelsReadBackExactly) {
  for (const auto& [width, height] : {std::pair{1, 1}, {3, 5}, {256, 2}}) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    // As 37 is odd, 256 bytes in a row all differ, so swapped channels show. Alpha varies as well,
    // so colours changed by their transparency would show too.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string png = EncodePng(width, height, rgba);
    int w = 0, h = 0;
    ASSERT_TRUE(CheckPng(png, &w, &h).ok()) << width << "x" << height;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    Pixels read;
    ASSERT_TRUE(DecodePng(png, &read));
    for (size_t i = 0; i < read.rgba.size(); ++i) {
      // Packed as the reader packs its pixels: the first four bytes 11, 48, 85, 122 give
      // 0x0B30557A.
      const uint32_t expected = (uint32_t{rgba[4 * i]} << 24) | (uint32_t{rgba[4 * i + 1]} << 16) |
                                (uint32_t{rgba[4 * i + 2]} << 8) | rgba[4 * i + 3];
      ASSERT_EQ(read.rgba[i], expected) << "pixel " << i << " of " << width << "x" << height;
    }
  }
}

TEST(PngCodecTest, EveryCutAndEveryFlippedByteIsCaught) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0x80);
  const std::string png = EncodePng(4, 4, rgba);
  int w = 0, h = 0;
  // Runs from the empty file to one that lacks only the last byte of the closing chunk's CRC.
  for (size_t cut = 0; cut < png.size(); ++cut) {
    EXPECT_FALSE(CheckPng(png.substr(0, cut), &w, &h).ok()) << "cut at " << cut;
  }
  for (size_t at = 0; at < png.size(); ++at) {
    std::string damaged = png;
    // Flips one bit, in turn in the signature and in each chunk's length, type, data and CRC.
    damaged[at] ^= 0x10;
    EXPECT_FALSE(CheckPng(damaged, &w, &h).ok()) << "byte " << at;
  }
}

TEST(PngCodecTest, TheHeaderChunkMustComeFirst) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  std::string header(13, '\0');
  // Width and height are big-endian in bytes 0 to 3 and 4 to 7, so setting their last bytes makes
  // a 1x1 picture.
  header[3] = 1;
  header[7] = 1;
  int w = 0, h = 0;
  // PngChunk gives the text chunk a correct CRC, which leaves the order as the reason for refusal.
  const Status st = CheckPng(signature + PngChunk("tEXt", "a") + PngChunk("IHDR", header) +
                                 PngChunk("IEND", ""),
                             &w, &h);
  EXPECT_NE(st.message().find("IHDR"), std::string::npos) << st.message();
  // The same header is accepted in first place, even with no IDAT chunk.
  EXPECT_TRUE(CheckPng(signature + PngChunk("IHDR", header) + PngChunk("IEND", ""), &w, &h).ok());
}

}  // namespace
}  // namespace lumo
